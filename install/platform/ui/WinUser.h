// Message boxes and string resources of the headless machine. Nothing is drawn: every box shown is
// appended to the UI transcript of the machine and answered from the UI script (WinUiScript.h), or by
// the person at the terminal display; a box with neither takes its first button.
#pragma once

#include "WinTypes.h"
#include "WinUserTexts.h" // IDOK...

#include <map>
#include <optional>
#include <string>
#include <vector>

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_TYPEMASK 0x0000000FL
#ifndef MB_DEFBUTTON1
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#endif

#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// Records the box and gives the scripted (or the person's) answer; an answer that is not one of the
// box's buttons is replaced by the first button. The owner window and the icon flags are recorded,
// nothing more.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// The string of the id from the program's string tables (any instance handle names the program),
// in the user's UI language, else in one of the same neutral parent (wpx::neutralLanguage), else in
// US English. Copies at most cchBufferMax - 1 characters and a zero and gives the number copied; 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND when no table holds the id. LoadStringA converts to the ANSI code
// page and never cuts a character in two.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

namespace wpx {

// Adds the strings of one language (a Windows language id such as 0x0409) to the program's string
// tables; an id already present is replaced. The program's resources call it at start-up.
void registerStringTable(WORD language, const std::map<UINT, std::u16string> &strings);

} // namespace wpx
