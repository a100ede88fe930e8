// The shell's folder browser, played from the UI script: SHBrowseForFolderA takes the next line for
// the target "browse" (WinUser.h):
//   browse: <Windows path>   the user chose that folder
//   browse: virtual          the user chose a place without a file-system path (My Computer)
//   browse: cancel           the user cancelled (also what happens with no line for it)
// Every browser shown is a transcript record (kind "BrowseForFolder", the title as caption, the
// answer as text). Item lists are records made in task memory; free them with CoTaskMemFree.
#pragma once

#include "WinOle.h"
#include "WinTypes.h"
#include "WinUi.h"

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST *;
using PIDLIST_ABSOLUTE = ITEMIDLIST *;
using LPCITEMIDLIST = const ITEMIDLIST *;
using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_RETURNFSANCESTORS 0x00000008
#define BIF_NEWDIALOGSTYLE 0x00000040
#ifndef CSIDL_DRIVES
#define CSIDL_DRIVES 0x0011
#endif

struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName; // MAX_PATH characters: the chosen item's name
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

// The chosen item, or null when the user cancelled.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA *lpbi);
// TRUE and the path (MAX_PATH characters) for an item with a file-system path; FALSE (and an empty
// path) for a virtual item or a null one.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath);
// CSIDL_DRIVES (My Computer, a virtual item): S_OK; anything else E_INVALIDARG.
HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, LPITEMIDLIST *ppidl);
