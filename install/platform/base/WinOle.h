// OLE and COM basics: initialisation counted per thread, and the task memory in which shell
// functions return their results.
#pragma once

#include "WinTypes.h"

// S_OK for a thread's first initialisation, S_FALSE for each further one; E_INVALIDARG for a
// reserved argument that is not null.
HRESULT OleInitialize(LPVOID pvReserved);
// Undoes one initialisation of the calling thread (nothing when none is left).
void OleUninitialize();

LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

namespace wpx {

// Initialisations of the calling thread not yet undone.
int oleInitCount();

} // namespace wpx
