/*
 * Counts OLE initialisations per thread and serves COM task memory from the C heap.
 */
#include "WinOle.h"
#include "WinError.h"

#include <cstdlib>

namespace {

thread_local int oleInitializations = 0;

} // namespace

HRESULT OleInitialize(LPVOID pvReserved) {
    if (pvReserved)
        return E_INVALIDARG;
    return oleInitializations++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
    if (oleInitializations > 0)
        oleInitializations--;
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    // malloc(0) may return null, which a caller would take for failure, so one byte is asked for.
    return std::malloc(cb ? cb : 1);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

namespace wpx {

int oleInitCount() {
    return oleInitializations;
}

} // namespace wpx
