// Resources of the running program: typed, named blobs compiled into it (install/res registers
// them before main runs). Types and names are either texts, matched without regard to case, or
// small integers made with MAKEINTRESOURCE; any module handle names the program itself, as the
// installer keeps all its resources in its own image.
#pragma once
#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((reinterpret_cast<uintptr_t>(r) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_HTML MAKEINTRESOURCEA(23)
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

struct HRSRC__;
using HRSRC = HRSRC__ *;
using HGLOBAL = void *;

// The resource of that type and name in the program (language neutral, else US English, else any);
// null with ERROR_RESOURCE_TYPE_NOT_FOUND when no resource has the type, or
// ERROR_RESOURCE_NAME_NOT_FOUND when none of the type has the name. A text name "#123" is the id 123.
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// The same with a language id (MAKELANGID); falls back like FindResourceA when the language is absent.
HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
// The bytes stay valid for the life of the program; LoadResource and LockResource only hand them on.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);

namespace wpx {
// A resource's type or name as the program registers it: an integer id or a text.
struct ResourceId {
    bool isInteger = false;
    WORD id = 0;
    std::string text; // compared without regard to case

    static ResourceId of(LPCSTR value);
    static ResourceId of(LPCWSTR value);
};
// Adds a resource (bytes copied, kept for the life of the process); one already registered under
// the same type, name and language is replaced. language 0 is neutral.
void registerResource(const ResourceId &type, const ResourceId &name, WORD language,
                      std::vector<unsigned char> bytes);
void registerResource(const ResourceId &type, const ResourceId &name, WORD language, const void *data,
                      size_t size);
} // namespace wpx
