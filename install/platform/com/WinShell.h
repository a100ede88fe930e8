// Shell services: COM initialisation and the one COM class the installer creates, the shell link
// (shortcut) with its file interface; and FindExecutableA over the file associations.
//
// A shortcut file is text of this machine's own, in UTF-8:
//   [Shortcut]
//   Target=<the program's Windows path>
//   Arguments=<the command-line arguments>
// Neither text may hold a line break (SetPath and SetArguments refuse it with E_INVALIDARG).
//
// Associations are read as Windows reads them, the user's classes (HKCU\Software\Classes) before
// the machine's (HKEY_CLASSES_ROOT): the extension's key names a program class in its default
// value, and the class's (or else the extension's own) "shell\open\command" default value is the
// command; its first word is the executable.
#pragma once

#include "WinFile.h"
#include "WinGuid.h"
#include "WinTypes.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define STGM_READ 0x00000000u

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

extern const GUID CLSID_ShellLink;

struct IShellLinkA : IUnknown {
    // The target; the find data and flags are not filled or used. E_INVALIDARG for a null buffer.
    virtual HRESULT GetPath(LPSTR pszFile, int cch, WIN32_FIND_DATAA *pfd, DWORD fFlags) = 0;
    virtual HRESULT GetArguments(LPSTR pszArgs, int cch) = 0;
    // E_INVALIDARG for a null or empty path, one longer than MAX_PATH, or a line break.
    virtual HRESULT SetPath(LPCSTR pszFile) = 0;
    // E_INVALIDARG for null or a line break.
    virtual HRESULT SetArguments(LPCSTR pszArgs) = 0;

protected:
    ~IShellLinkA() = default;
};

struct IPersistFile : IUnknown {
    // Reads a shortcut file; the Windows error as an HRESULT when it cannot be read, E_FAIL when it
    // is not a shortcut.
    virtual HRESULT Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
    // Writes the shortcut file (replacing one that exists); the Windows error as an HRESULT.
    virtual HRESULT Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;

protected:
    ~IPersistFile() = default;
};

// Counted per thread with OleInitialize: S_OK first, S_FALSE after.
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
// Only CLSID_ShellLink and CLSID_WebBrowser (WinWebBrowser.h) (REGDB_E_CLASSNOTREG otherwise), asked
// for any of their interfaces (E_NOINTERFACE otherwise); CO_E_NOTINITIALIZED on a thread that has not
// initialised COM.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID *ppv);

// The executable associated with the file's extension (an .exe file is its own), copied into
// lpResult (MAX_PATH bytes); the file is taken relative to lpDirectory when that is given. The
// result is above 32 on success; else SE_ERR_FNF (ERROR_FILE_NOT_FOUND) for a missing file,
// SE_ERR_PNF (ERROR_PATH_NOT_FOUND) for a missing folder, SE_ERR_NOASSOC (ERROR_NO_ASSOCIATION)
// when nothing is associated, with the last error set.
HINSTANCE FindExecutableA(LPCSTR lpFile, LPCSTR lpDirectory, LPSTR lpResult);
