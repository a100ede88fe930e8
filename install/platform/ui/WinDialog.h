// Dialogs and common controls of the headless machine. A dialog is made from a template that the
// program's resources register by id (wpx::registerDialogTemplate): a window of the class "#32770"
// whose controls are child windows of the classes "Button", "Static", "Edit", "msctls_progress32"
// (PBM_ messages) and "SysLink". Its dialog procedure (DLGPROC) gets WM_INITDIALOG and everything
// after; what it does not handle gets the default dialog processing (WM_CLOSE becomes WM_COMMAND
// IDCANCEL, DM_GETDEFID gives the template's default button).
//
// Nothing is drawn, but a dialog is "painted" when it settles and after each scripted action: it gets
// WM_CTLCOLORDLG, WM_PAINT, and the WM_CTLCOLOR message of each visible control (WM_CTLCOLORSTATIC
// for statics, links and check boxes, WM_CTLCOLORBTN for push buttons, WM_CTLCOLOREDIT for edits),
// so what a page does while painting happens headless too.
//
// A modal dialog (DialogBoxParam) disables its owner and runs a loop that handles every message of
// the thread (other windows' too) until EndDialog. Every dialog shown is recorded in the UI
// transcript when its thread's loop first goes idle with it visible ("settles"): kind "Dialog", type
// the template id, the caption, and one line per visible control ("<id> <text>"; check boxes
// "<id> [x] <text>" or "<id> [ ] <text>"; progress bars "<id> progress <pos> of <low>..<high>").
// EndDialog adds a "DialogEnd" record with the end code as the answer. A dialog ended again before its
// loop has seen the end (a nested loop ran meanwhile) ends with the later code, and each end is
// recorded; once the loop has ended and destroyed the dialog, EndDialog fails.
//
// When its loop is idle, a modal dialog takes the UI script's lines for "dialog <id>" one at a time:
//   click <control id>       a click on a visible, enabled control: a check box toggles; WM_COMMAND
//                            (BN_CLICKED, or STN_CLICKED for a static with SS_NOTIFY) goes to the
//                            dialog; "click 2" without a Cancel button is Escape
//   check <control id> 0|1   clicks the check box when its state differs
//   text <control id> <text> sets an edit control's text (EN_CHANGE)
//   link <control id> [n]    clicks link n (from 0) of a SysLink: WM_NOTIFY NM_CLICK with its URL
//   focus <control id>       moves the focus to a visible, enabled control
//   key return|escape        the dialog's keyboard interface (IsDialogMessage); Return on a focused
//                            SysLink is WM_NOTIFY NM_RETURN for its first link
//   close                    the close box: WM_CLOSE, unless SC_CLOSE of its system menu is greyed
//   wait <ms>                machine milliseconds before the next line is taken
// Each action is recorded ("DialogAction", the line as text). With no line for it, a modal dialog
// whose template names a default action clicks that control once (wpx::DialogTemplate::
// defaultAction: the button an unattended user would press, such as Install or Close), so that
// unattended runs end; a template without one waits for the program (or a later script line).
#pragma once

#include "WinGdi.h"
#include "WinMessage.h"
#include "WinTypes.h"
#include "WinUi.h"
#include "WinUser.h" // IDOK, IDCANCEL

#include <string>
#include <vector>

using DLGPROC = INT_PTR (*)(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_TYPEMASK 0x0000000FL

#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_BITMAP 0x0000000EL
#define SS_TYPEMASK 0x0000001FL
#define SS_NOTIFY 0x00000100L

#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001

#define BN_CLICKED 0
#define STN_CLICKED 0
#define EN_CHANGE 0x0300

#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define CCM_SETBKCOLOR 0x2001
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
#define CLR_DEFAULT 0xFF000000u

#define PROGRESS_CLASSW u"msctls_progress32"
#define WC_LINK u"SysLink"

struct PBRANGE {
    int iLow;
    int iHigh;
};

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR *;

#define NM_CLICK (static_cast<UINT>(-2))
#define NM_RETURN (static_cast<UINT>(-4))

#define MAX_LINKID_TEXT 48
#define L_MAX_URL_LENGTH (2048 + 32 + 4)
#define LIF_ITEMINDEX 0x00000001
#define LIF_URL 0x00000008
struct LITEM {
    UINT mask;
    int iLink;
    UINT state;
    UINT stateMask;
    WCHAR szID[MAX_LINKID_TEXT];
    WCHAR szUrl[L_MAX_URL_LENGTH];
};
struct NMLINK {
    NMHDR hdr;
    LITEM item;
};
using PNMLINK = NMLINK *;

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_STANDARD_CLASSES 0x00004000
#define ICC_LINK_CLASS 0x00008000
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
// The controls are always there: TRUE for a structure of the right size, else FALSE.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX *picce);

// Runs the dialog of the template modally over hWndParent (its owner, disabled meanwhile) and gives
// the EndDialog code; -1 with ERROR_RESOURCE_NAME_NOT_FOUND when no template has the id (an id
// made with MAKEINTRESOURCE, or "#<id>"). WM_INITDIALOG gets dwInitParam. A WM_QUIT taken by the
// loop is posted again and ends the dialog with 0.
INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// Makes a modeless dialog (shown at once only when the template has WS_VISIBLE); the calling thread's
// loops handle its messages. Null with ERROR_RESOURCE_NAME_NOT_FOUND for an unknown template.
HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// Ends a modal dialog's loop with the code (the window is destroyed when the loop returns); hides a
// modeless dialog, which its creator destroys. FALSE with ERROR_INVALID_WINDOW_HANDLE for a window
// that is no dialog.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);

// The child of the dialog with that id; null with ERROR_CONTROL_ID_NOT_FOUND.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);

namespace wpx {

// One control of a dialog template; position and size in dialog units.
struct DialogControl {
    int id;
    std::u16string className; // "Button", "Static", "Edit", "msctls_progress32", "SysLink"
    std::u16string text;
    DWORD style; // WS_VISIBLE, WS_DISABLED, BS_/SS_/ES_ styles; WS_CHILD is implied
    int x, y, width, height;
};

struct DialogTemplate {
    int id = 0;
    std::u16string caption;
    DWORD style = 0; // WS_VISIBLE: a modeless dialog shows itself when made
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<DialogControl> controls;
    // The control an unattended user clicks when the script has no line for the dialog; 0: none.
    int defaultAction = 0;
};

// Adds (or replaces) a template for a language (0x0409...). A dialog is made from the template of
// the user's UI language, else of one of the same neutral parent (wpx::neutralLanguage), else US
// English, else any.
void registerDialogTemplate(WORD language, const DialogTemplate &dialogTemplate);
// The template a dialog would be made from; false when none has the id.
bool findDialogTemplate(int id, DialogTemplate &out);
// The template id of a dialog window (0 for any other window).
int dialogTemplateId(HWND hDlg);

} // namespace wpx
