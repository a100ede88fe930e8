// Message boxes, string resources and the UI script and transcript of the headless machine. Nothing
// is drawn: every box shown is appended to the UI transcript of the machine
// (<machine>/state/ui-transcript.txt) and answered from the UI script (<machine>/state/ui-script.txt).
// The script holds two kinds of lines, each taken (and removed) by its own reader in order:
// - an answer for the next message box: a line without a colon, such as IDOK or IDNO (or a number);
//   a box with no answer left takes its first button;
// - a line for one dialog or page, "<target>: <action>" (the target is, for example, "dialog 110");
//   the dialog layer (WinDialog.h) and the HTML pages take the lines of their targets, and leave the
//   others where they are.
#pragma once

#include "WinFolders.h" // HWND
#include "WinTypes.h"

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

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// Records the box and gives the scripted answer; an answer that is not one of the box's buttons is
// replaced by the first button. The owner window and the icon flags are recorded, nothing more.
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

// One record of the UI transcript: a line of five tab-separated fields, kind, type (0x%08X),
// caption, text and answer (a name such as IDOK, or a number), with backslash, tab, CR and LF
// escaped in the texts.
struct UiRecord {
    std::string kind; // "MessageBox", "Dialog", "DialogEnd"...
    std::string caption;
    std::string text;
    UINT type = 0; // a box's type; a dialog's template id
    int answer = 0;
};

// Appends a record to the transcript of the current machine (any process of the machine may).
void appendUiRecord(const UiRecord &record);
// Takes the first line of the UI script meant for the target (compared without regard to case and
// surrounding blanks, such as "dialog 110") and gives its action (the text after the colon, without
// surrounding blanks); the line is removed, the other lines stay. Nothing when there is none.
std::optional<std::string> takeUiScriptLine(const std::string &target);
// Appends lines to the end of the UI script.
void appendUiScript(const std::vector<std::string> &lines);

// The boxes shown on the current machine so far, oldest first (from every process of the machine).
std::vector<UiRecord> readUiTranscript();
// Replaces the UI script of the current machine with these lines (box answers such as IDYES, or
// numbers; "<target>: <action>" lines).
void setUiScript(const std::vector<std::string> &answers);

} // namespace wpx
