// The ATL module of the program: its instance handle, set by Init at start-up and released by Term.
// The program's one module object is _Module (defined in Atl.cpp).
#pragma once

#include "WinError.h"
#include "WinGuid.h"
#include "WinTypes.h"

class CComModule {
public:
    // Records the instance; S_OK. Init again without Term gives E_FAIL and keeps the first instance.
    HRESULT Init(void *objectMap, HINSTANCE instance, const GUID *libraryId = nullptr);
    HRESULT Init(HINSTANCE instance) { return Init(nullptr, instance, nullptr); }
    // Forgets the instance; harmless when not initialised.
    void Term();
    // The instance given to Init (null before Init or after Term).
    HINSTANCE GetModuleInstance() const { return instance_; }
    HINSTANCE GetResourceInstance() const { return instance_; }

private:
    HINSTANCE instance_ = nullptr;
    bool initialised_ = false;
};

extern CComModule _Module;
