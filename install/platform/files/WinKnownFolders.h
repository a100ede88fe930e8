// Known folders of the shell, by GUID. Only the folders the installer asks for are known:
// LocalAppDataLow (<profile folder>\AppData\LocalLow).
#pragma once

#include "WinGuid.h"
#include "WinTypes.h"

using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID &;
using PWSTR = WCHAR *;

extern const KNOWNFOLDERID FOLDERID_LocalAppDataLow;

#define KF_FLAG_CREATE 0x00008000

// S_OK and the folder's path in task memory (free it with CoTaskMemFree); E_INVALIDARG for an unknown
// folder; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the folder is missing (unless KF_FLAG_CREATE
// creates it). *ppszPath is null after a failure.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR *ppszPath);
