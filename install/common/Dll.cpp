/*
 * Keeps a loaded module together with the duty to free it, and turns loader failures into
 * exceptions that carry the path and system error. The owned flag, not the handle, decides who
 * calls FreeLibrary, and a move hands that flag on.
 */
#include "common/Dll.h"
#include "common/FileUtils.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"

#include <utility>

Dll::Dll(const std::string &path) : path(tstrings::utf8ToWide(path)) {
    module = LoadLibraryW(this->path.c_str());
    if (!module) {
        // Read before the message is built, since other calls may change the last error.
        DWORD error = GetLastError();
        throw WpxError<SysError>(SysError("LoadLibraryW(" + path + ") failed", "LoadLibraryW", error),
                                 WPX_SOURCE_LOCATION("Dll::Dll"));
    }
    owned = true;
}

// The source keeps its handle but loses ownership, so its destructor frees nothing.
Dll::Dll(Dll &&other) noexcept
    : module(other.module), owned(std::exchange(other.owned, false)), path(std::move(other.path)) {}

Dll &Dll::operator=(Dll &&other) noexcept {
    // Without this test a self-move would free the module and go on using its handle.
    if (this != &other) {
        if (owned)
            FreeLibrary(module);
        module = other.module;
        owned = std::exchange(other.owned, false);
        path = std::move(other.path);
    }
    return *this;
}

Dll::~Dll() {
    if (owned)
        FreeLibrary(module);
}

Dll Dll::fromSystem32Dir(const std::string &name) {
    return Dll(joinPath(SysInfo::getSystem32Dir(), name));
}

FARPROC Dll::getFunction(const std::string &name, bool required) const {
    FARPROC function = GetProcAddress(module, name.c_str());
    if (!function && required) {
        DWORD error = GetLastError();
        throw WpxError<SysError>(
            SysError("GetProcAddress(" + tstrings::wideToUtf8(path) + ", " + name + ") failed",
                     "GetProcAddress", error),
            WPX_SOURCE_LOCATION("Dll::getFunction"));
    }
    return function;
}

void throwFunctionNotAvailable(const std::string &name) {
    throw makeWpxError("function " + name + " is not available",
                       WPX_SOURCE_LOCATION("DllFunction::operator F"));
}
