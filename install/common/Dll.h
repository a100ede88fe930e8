// An owned module and a typed entry point that may be absent.
#pragma once

#include "Windows.h"
#include "common/WpxError.h"

#include <stdexcept>
#include <string>

// A loaded module, freed when the owner goes. Move-only: the module and its ownership move along.
class Dll {
public:
    // Loads the file (UTF-8 path); throws WpxError<SysError> "LoadLibraryW(<path>) failed" with the
    // system error.
    explicit Dll(const std::string &path);
    Dll(Dll &&other) noexcept;
    Dll &operator=(Dll &&other) noexcept;
    Dll(const Dll &) = delete;
    Dll &operator=(const Dll &) = delete;
    ~Dll();

    // The library of that name in the system folder, never one of the current or program folder.
    static Dll fromSystem32Dir(const std::string &name);

    // The export; when it is absent, null, or with required a WpxError<SysError>
    // "GetProcAddress(<path>, <name>) failed" with the system error.
    FARPROC getFunction(const std::string &name, bool required) const;

    HMODULE getHandle() const { return module; }
    const std::u16string &getPath() const { return path; }

private:
    HMODULE module = nullptr;
    bool owned = false;
    std::u16string path;
};

[[noreturn]] void throwFunctionNotAvailable(const std::string &name);

// An entry point of type F (a function pointer type) of a module it owns; built even when the module
// lacks it, in which case using it throws.
template <class F> class DllFunction {
public:
    DllFunction(Dll &&dll, const std::string &name)
        : dll(std::move(dll)), function(this->dll.getFunction(name, false)), name(name) {}

    bool isAvailable() const { return function != nullptr; }

    // The function; WpxError<std::runtime_error> "function <name> is not available" when absent.
    operator F() const {
        if (!function)
            throwFunctionNotAvailable(name);
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(function));
    }

private:
    Dll dll;
    FARPROC function;
    std::string name;
};
