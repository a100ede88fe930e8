/*
 * Runs Windows-style dialogs without a real screen: it builds windows from registered templates,
 * gives buttons and progress bars their behaviour, and lets scripted lines stand in for the user.
 * The state kept per dialog and per control lives in one locked registry keyed by window handle,
 * while texts, styles and visibility stay with the windows. Creation registers the dialog's state,
 * sends WM_INITDIALOG and then shows the window; a modal dialog goes on to pump messages and, once
 * the queue is empty, takes its next scripted action. Hooks installed with the built-in classes
 * write visible dialogs to the transcript, pass on terminal interrupts and drop the state of
 * destroyed windows. A modal dialog takes no action before it has been recorded, and ending it
 * only marks and hides it, leaving the destruction to its loop.
 */
#include "WinDialog.h"
#include "WinDisplay.h"
#include "WinError.h"
#include "WinLocale.h"
#include "WinMenu.h"
#include "WinSync.h"
#include "WinSystem.h"
#include "WinTime.h"
#include "WinUser.h"
#include "WinUtf.h"
#include "private/WinDialogInternal.h"
#include "private/WinWindowInternal.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

// What a dialog needs beyond its window, added by createDialog and erased by forgetWindow. A
// missing entry therefore reads as a dialog that is gone.
struct DialogState {
    int templateId = 0;
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    // Set once by recordSettledDialogs; scriptStep takes no line before that, so the transcript
    // shows a dialog ahead of the actions played on it.
    bool recorded = false;
    // The id reported by DM_GETDEFID; 0 means the dialog has no default button.
    WORD defaultId = 0;
    // The control clicked when nobody attends; 0 means none. It comes from the template and is
    // separate from defaultId, so DM_SETDEFID does not change it.
    int defaultAction = 0;
    bool defaultDone = false;
    int64_t waitUntilNs = 0; // a scripted wait: no line is taken before this machine time
};

// State of the standard controls that is not the window record's.
struct ControlState {
    // These defaults also describe a control that has no entry yet: unchecked, range 0..100, step
    // 10.
    UINT check = BST_UNCHECKED;
    int low = 0, high = 100, pos = 0, step = 10;
    COLORREF barColour = CLR_DEFAULT, backColour = CLR_DEFAULT;
};

// The lock guards all three maps and is not recursive. Release it before sending a message or
// showing a window, since the window procedures called in turn take it again.
struct DialogRegistry {
    std::mutex lock;
    std::map<WORD, std::map<int, wpx::DialogTemplate>> templates; // language -> id -> template
    std::map<HWND, DialogState> dialogs;
    std::map<HWND, ControlState> controls;
};

// The registry is created on first use and not deleted, so code running during static destruction
// can still reach it.
DialogRegistry &registry() {
    static auto *state = new DialogRegistry;
    return *state;
}

// For these messages the dialog procedure's return value is itself the answer, such as a brush for
// the colour messages. For others it only says whether the message was handled.
bool isSpecialDialogResult(UINT msg) {
    return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) ||
           msg == 0x0039 /* WM_COMPAREITEM */ || msg == 0x002E /* WM_VKEYTOITEM */ ||
           msg == 0x002F /* WM_CHARTOITEM */ || msg == 0x0037 /* WM_QUERYDRAGICON */;
}

// Copies the pointer out so that the procedure is called without the lock. It is null while
// createDialog is still making the window and its controls, so messages sent then get the default
// processing.
DLGPROC dialogProc(HWND hDlg) {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto found = registry().dialogs.find(hDlg);
    return found == registry().dialogs.end() ? nullptr : found->second.proc;
}

// Returns a copy, and defaults for a control without an entry; reading does not add one.
ControlState controlState(HWND hWnd) {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto found = registry().controls.find(hWnd);
    return found == registry().controls.end() ? ControlState{} : found->second;
}

// Adds a default entry on the first change. The change runs under the lock, so it must not call
// controlState or send a message, or it would deadlock.
template <class Change> void changeControl(HWND hWnd, Change change) {
    std::lock_guard<std::mutex> guard(registry().lock);
    change(registry().controls[hWnd]);
}

} // namespace

namespace wpx::win::dialog {

// The type is a number in the low style bits, not a set of flags, so it has to be compared for
// equality.
DWORD buttonType(HWND hWnd) {
    return static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE)) & BS_TYPEMASK;
}

// The class is tested as well because the same low style bits mean something else for other
// classes, such as static controls.
bool isCheckBox(HWND hWnd) {
    DWORD type = buttonType(hWnd);
    return wpx::win::classNameOf(hWnd) == u"button" && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ||
                                                        type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

std::string utf8(const std::u16string &text) {
    return wpx::utf16ToUtf8Lenient(text);
}

// The buffer has one extra character for the terminator. Resizing to the count actually copied
// cuts that off again, and also fits a text that became shorter between the two calls.
std::u16string windowText(HWND hWnd) {
    int length = GetWindowTextLengthW(hWnd);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hWnd, text.data(), length + 1)));
    return text;
}

UINT checkOf(HWND hWnd) {
    return controlState(hWnd).check;
}

// The position's share of the range: with 50..250 and position 100 it is 100 * 50 / 200 = 25. An
// empty range divides by 1 instead of 0 and gives 0, because the position is clamped to the low
// end.
int progressPercent(HWND bar) {
    const ControlState state = controlState(bar);
    return 100 * (state.pos - state.low) / std::max(state.high - state.low, 1);
}

} // namespace wpx::win::dialog

using namespace wpx::win::dialog;

namespace {

bool isAutoCheck(HWND hWnd) {
    DWORD type = buttonType(hWnd);
    return type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON;
}

LRESULT buttonProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case BM_GETCHECK:
        return controlState(hWnd).check;
    case BM_SETCHECK:
        changeControl(hWnd, [&](ControlState &state) { state.check = static_cast<UINT>(wParam); });
        return 0;
    case BM_CLICK: {
        if (!IsWindowEnabled(hWnd))
            return 0;
        // The mark changes before the parent is told, so a handler that asks IsDlgButtonChecked
        // sees the new state.
        if (isAutoCheck(hWnd))
            changeControl(hWnd, [](ControlState &state) { state.check = state.check ? 0 : 1; });
        HWND parent = GetParent(hWnd);
        // Sent, not posted: the parent's handler has finished when BM_CLICK returns. It may have
        // destroyed this button by then, so nothing after it uses the handle.
        if (parent)
            SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hWnd), BN_CLICKED),
                         reinterpret_cast<LPARAM>(hWnd));
        return 0;
    }
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

LRESULT progressProcState(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Gives 0 for a window that is not a known dialog. createDialog refuses id 0, so it cannot be
// mistaken for a real template.
int templateOf(HWND hDlg) {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto found = registry().dialogs.find(hDlg);
    return found == registry().dialogs.end() ? 0 : found->second.templateId;
}

// The key under which the display knows a dialog.
std::string terminalKey(HWND hDlg) {
    // closeForTerminalInterrupt builds the same key by hand, since it holds the lock that
    // templateOf takes. The two forms must stay identical or an interrupt no longer finds its
    // dialog.
    return wpx::uiWindowKey("dialog " + std::to_string(templateOf(hDlg)), reinterpret_cast<uintptr_t>(hDlg));
}

// A page's progress for the terminal display: its caption, what its bar holds, and the texts just
// before the bar, the nearest first (the time left, then what is done), so the page can be followed
// as it moves.
wpx::UiProgress progressOf(HWND bar) {
    wpx::UiProgress progress;
    HWND page = GetParent(bar);
    if (!page)
        return progress;
    // Stopping at the bar leaves out the texts after it, and inserting at the front puts the
    // nearest first: texts A, B, C before the bar become C, B, A, and the cut below keeps C and B.
    for (HWND control : wpx::win::childrenOf(page)) {
        if (control == bar)
            break;
        if (!IsWindowVisible(control) || wpx::win::classNameOf(control) != u"static")
            continue;
        const std::string text = wpx::utf16ToUtf8Lenient(windowText(control));
        if (!text.empty())
            progress.texts.insert(progress.texts.begin(), text);
    }
    if (progress.texts.size() > 2)
        progress.texts.resize(2);
    progress.percent = progressPercent(bar);
    progress.caption = wpx::utf16ToUtf8Lenient(windowText(page));
    progress.owner = terminalKey(page);
    return progress;
}

// The first visible progress bar of a dialog; none when it has none.
HWND progressBarOf(HWND hDlg) {
    for (HWND control : wpx::win::childrenOf(hDlg))
        if (IsWindowVisible(control) && wpx::win::classNameOf(control) == u"msctls_progress32")
            return control;
    return nullptr;
}

// Handles the messages that can move the bar or its range apart from the rest. The state is
// changed first because progressOf reads the new position from it; bars on hidden pages are not
// sent to the display.
LRESULT progressProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == PBM_SETPOS || msg == PBM_DELTAPOS || msg == PBM_STEPIT || msg == PBM_SETRANGE ||
        msg == PBM_SETRANGE32) {
        const LRESULT result = progressProcState(hWnd, msg, wParam, lParam);
        if (wpx::display().showsProgress() && IsWindowVisible(hWnd) && IsWindowVisible(GetParent(hWnd)))
            wpx::display().showProgress(progressOf(hWnd));
        return result;
    }
    return progressProcState(hWnd, msg, wParam, lParam);
}

// Setting messages return the value they replace. Each change of range or position ends with a
// clamp, which keeps the percentage of progressPercent within 0 to 100.
LRESULT progressProcState(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    auto clampPos = [](ControlState &state) { state.pos = std::clamp(state.pos, state.low, state.high); };
    switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32:
        changeControl(hWnd, [&](ControlState &state) {
            result = MAKELONG(state.low, state.high);
            // PBM_SETRANGE packs both ends into lParam as 16-bit words, while PBM_SETRANGE32
            // passes the low end in wParam and the high end in lParam.
            state.low = msg == PBM_SETRANGE ? LOWORD(lParam) : static_cast<int>(wParam);
            state.high = msg == PBM_SETRANGE ? HIWORD(lParam) : static_cast<int>(lParam);
            clampPos(state);
        });
        return result;
    case PBM_SETPOS:
    case PBM_DELTAPOS:
        changeControl(hWnd, [&](ControlState &state) {
            result = state.pos;
            // The cast to int brings back the sign of a negative delta, which arrives in the
            // unsigned wParam.
            state.pos = msg == PBM_SETPOS ? static_cast<int>(wParam) : state.pos + static_cast<int>(wParam);
            clampPos(state);
        });
        return result;
    case PBM_SETSTEP:
        changeControl(hWnd, [&](ControlState &state) {
            result = state.step;
            state.step = static_cast<int>(wParam);
        });
        return result;
    case PBM_STEPIT:
        changeControl(hWnd, [&](ControlState &state) {
            result = state.pos;
            // With range 0..100, step 10 and position 95, the sum 105 passes the end by 5 and the
            // bar goes on from 5.
            state.pos += state.step;
            if (state.pos > state.high) // the bar starts over, as the control does
                state.pos = state.low + (state.pos - state.high);
            // Still needed after the wrap: a step of 250 from 0 gives 150, which is held at 100,
            // and a negative step could fall below the low end.
            clampPos(state);
        });
        return result;
    case PBM_GETRANGE: {
        ControlState state = controlState(hWnd);
        // The structure is optional and receives both ends; the return value is one end, picked by
        // wParam.
        if (lParam)
            *reinterpret_cast<PBRANGE *>(lParam) = PBRANGE{state.low, state.high};
        return wParam ? state.low : state.high;
    }
    case PBM_GETPOS:
        return controlState(hWnd).pos;
    case PBM_SETBARCOLOR:
    case PBM_SETBKCOLOR:
        changeControl(hWnd, [&](ControlState &state) {
            COLORREF &colour = msg == PBM_SETBARCOLOR ? state.barColour : state.backColour;
            result = static_cast<LRESULT>(colour);
            colour = static_cast<COLORREF>(lParam);
        });
        return result;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// Gets the messages that the dialog procedure left unhandled, and all those that arrive before a
// procedure is registered.
LRESULT defaultDialogProcessing(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(hDlg, IDCANCEL);
        // A disabled Cancel button means the dialog may not be closed now, so the close is
        // dropped. Without a Cancel button the command is still sent, with a null control handle.
        if (cancel && !IsWindowEnabled(cancel))
            return 0;
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case DM_GETDEFID: {
        std::lock_guard<std::mutex> guard(registry().lock);
        auto found = registry().dialogs.find(hDlg);
        if (found == registry().dialogs.end() || found->second.defaultId == 0)
            return 0;
        // The low word is the id and the high word the DC_HASDEFID mark, which tells a caller that
        // a default exists.
        return MAKELONG(found->second.defaultId, DC_HASDEFID);
    }
    case DM_SETDEFID: {
        std::lock_guard<std::mutex> guard(registry().lock);
        registry().dialogs[hDlg].defaultId = static_cast<WORD>(wParam);
        return TRUE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefWindowProcW(hDlg, msg, wParam, lParam);
}

// The window procedure of the dialog class: the dialog procedure first, then the default processing.
LRESULT dialogWindowProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (DLGPROC proc = dialogProc(hDlg)) {
        INT_PTR handled = proc(hDlg, msg, wParam, lParam);
        // Nonzero means handled. The message's result is then what the procedure stored under
        // DWLP_MSGRESULT, except for the messages whose return value is the result itself.
        if (handled)
            return isSpecialDialogResult(msg) ? handled : GetWindowLongPtrW(hDlg, DWLP_MSGRESULT);
    }
    return defaultDialogProcessing(hDlg, msg, wParam, lParam);
}

// The texts of the visible controls, one line each, for the transcript.
std::string describeControls(HWND hDlg) {
    std::string out;
    for (HWND control : wpx::win::childrenOf(hDlg)) {
        if (!IsWindowVisible(control))
            continue;
        std::string id = std::to_string(GetDlgCtrlID(control));
        std::string text = utf8(windowText(control));
        // Stays empty for a control without text, which is then left out. Examples of lines: "7
        // progress 30 of 0..100", "8 [x] Label", "9 Label".
        std::string line;
        if (wpx::win::classNameOf(control) == u"msctls_progress32") {
            ControlState state = controlState(control);
            line = id + " progress " + std::to_string(state.pos) + " of " + std::to_string(state.low) + ".." +
                   std::to_string(state.high);
        } else if (isCheckBox(control)) {
            line = id + (controlState(control).check ? " [x] " : " [ ] ") + text;
        } else if (!text.empty()) {
            line = id + " " + text;
        }
        if (!line.empty())
            out += (out.empty() ? "" : "\n") + line;
    }
    return out;
}

wpx::UiRecord recordOf(const char *kind, HWND hDlg, int templateId, const std::string &text, int answer) {
    wpx::UiRecord entry;
    entry.kind = kind;
    entry.type = static_cast<UINT>(templateId);
    entry.caption = utf8(windowText(hDlg));
    entry.text = text;
    entry.answer = answer;
    return entry;
}

void record(const char *kind, HWND hDlg, int templateId, const std::string &text, int answer) {
    wpx::display().record(recordOf(kind, hDlg, templateId, text, answer));
}

// Draws the dialog headless: the colour messages a dialog and its visible controls send when they
// are painted, and WM_PAINT, so that what a page does while painting happens.
void paintDialog(HWND hDlg) {
    HDC dc = GetDC(hDlg);
    SendMessageW(hDlg, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hDlg));
    SendMessageW(hDlg, WM_PAINT, 0, 0);
    for (HWND control : wpx::win::childrenOf(hDlg)) {
        if (!IsWindowVisible(control))
            continue;
        std::u16string className = wpx::win::classNameOf(control);
        // Check boxes and radio buttons ask for the static colour, as on Windows, and only other
        // buttons for the button colour. A progress bar sends no colour message, which 0 stands
        // for.
        UINT message = className == u"edit"                             ? WM_CTLCOLOREDIT
                       : className == u"button" && !isCheckBox(control) ? WM_CTLCOLORBTN
                       : className == u"msctls_progress32"              ? 0
                                                                        : WM_CTLCOLORSTATIC;
        if (message)
            SendMessageW(hDlg, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    }
    ReleaseDC(hDlg, dc);
}

// Idle hook: records the dialogs of the thread that are visible and not yet recorded.
void recordSettledDialogs() {
    // Handles are collected under the lock and worked on after it is released, because painting
    // calls dialog procedures that use the registry.
    std::vector<std::pair<HWND, int>> settled;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        for (auto &[handle, state] : registry().dialogs)
            if (!state.recorded && !state.ended)
                settled.emplace_back(handle, state.templateId);
    }
    DWORD self = GetCurrentThreadId();
    for (auto [handle, templateId] : settled) {
        // A dialog of another thread is left to that thread's own idle hook, and a hidden one
        // stays unrecorded until it is found visible.
        if (wpx::win::ownerThread(handle) != self || !IsWindowVisible(handle))
            continue;
        {
            // Marked before painting: if a handler runs a nested message loop, this hook can be
            // entered again and must not record the dialog twice.
            std::lock_guard<std::mutex> guard(registry().lock);
            registry().dialogs[handle].recorded = true;
        }
        paintDialog(handle);
        // Painting ran the dialog's own code, which may have destroyed it, so the handle is
        // checked again here and before the bar is looked up.
        if (IsWindow(handle))
            record("Dialog", handle, templateId, describeControls(handle), 0);
        // A page with a bar shows its line on the terminal display from the start, before the bar
        // first moves (the install progress page's status while msiexec runs).
        if (HWND bar = IsWindow(handle) && wpx::display().showsProgress() ? progressBarOf(handle) : nullptr)
            wpx::display().showProgress(progressOf(bar));
    }
}

// Gives a Ctrl-C to the modeless dialog whose progress line was on the terminal display when it was
// pressed (a page that runs by itself, such as the install progress page): its close command when it
// has one; else the person is told it cannot be closed now. A modal dialog's player takes it itself.
void closeForTerminalInterrupt() {
    const std::string key = wpx::display().closeOffered();
    if (key.empty())
        return;
    HWND target = nullptr;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        for (const auto &[handle, state] : registry().dialogs)
            if (!state.ended && !state.modal &&
                wpx::uiWindowKey("dialog " + std::to_string(state.templateId),
                                 reinterpret_cast<uintptr_t>(handle)) == key)
                target = handle;
    }
    if (target == nullptr || !IsWindowVisible(target))
        return;
    // A disabled close command in the system menu is how a page says it cannot be closed now; the
    // display is told so and the dialog gets no message.
    if (!wpx::menuItemEnabled(GetSystemMenu(target, FALSE), SC_CLOSE)) {
        wpx::display().closeRefused(key, utf8(windowText(target)));
        return;
    }
    wpx::display().closeTaken(key);
    // Posted, not sent, so the dialog handles the close from its message loop and not inside this
    // hook.
    PostMessageW(target, WM_CLOSE, 0, 0);
}

// Called for destroyed windows of any kind, controls included; erasing a handle that has no entry
// does nothing. The display is told first because terminalKey needs the template id from the entry
// erased below.
void forgetWindow(HWND hWnd) {
    if (wpx::display().showsProgress() && templateOf(hWnd) != 0)
        wpx::display().windowGone(terminalKey(hWnd));
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().dialogs.erase(hWnd);
    registry().controls.erase(hWnd);
}

// Copies the best template into `out`, or leaves it untouched and returns false when no language
// has the id.
bool templateFor(int id, wpx::DialogTemplate &out) {
    std::lock_guard<std::mutex> guard(registry().lock);
    const WORD user = GetUserDefaultUILanguage();
    const LANGID family = wpx::neutralLanguage(user);
    // Tries the accepted languages in ascending order and goes on past one that lacks this id, so
    // a dialog missing from one translation can still come from another.
    auto lookup = [&](auto accepts) {
        for (const auto &[language, templates] : registry().templates) {
            if (!accepts(language))
                continue;
            if (auto found = templates.find(id); found != templates.end()) {
                out = found->second;
                return true;
            }
        }
        return false;
    };
    // The order of preference is the user's exact language, one of the same family, US English
    // (0x0409), then whatever exists. If only 0x0407 and 0x0409 have the id, a user of 0x0C07 gets
    // 0x0407, the other German.
    return lookup([&](WORD language) { return language == user; }) ||
           lookup([&](WORD language) { return wpx::neutralLanguage(language) == family; }) ||
           lookup([](WORD language) { return language == 0x0409; }) || lookup([](WORD) { return true; });
}

// MAKEINTRESOURCE(id) or "#id"; 0 for anything else.
int templateIdOf(LPCWSTR name) {
    if (!name)
        return 0;
    // Must come before the name is read as text: here the pointer is the number itself and points
    // to nothing.
    if (IS_INTRESOURCE(name))
        return static_cast<int>(reinterpret_cast<uintptr_t>(name));
    std::string text = utf8(name);
    if (text.size() < 2 || text[0] != '#')
        return 0;
    char *end = nullptr;
    long id = std::strtol(text.c_str() + 1, &end, 10);
    // The whole rest must be a number that fits a 16-bit resource id: "#101" gives 101, while
    // "#12x" and "#70000" give 0.
    return *end == '\0' && id > 0 && id <= 0xFFFF ? static_cast<int>(id) : 0;
}

// A horizontal dialog unit is a quarter of the base character width, here 8 pixels, so 100 units
// become 200 pixels.
int unitsX(int units) {
    return units * 8 / 4;
}
// A vertical unit is an eighth of the base character height, here 16 pixels, so it also comes to 2
// pixels.
int unitsY(int units) {
    return units * 16 / 8;
}

// Makes modal and modeless dialogs alike. Returns null with the last error set for an unknown
// template or a bad owner, and null too when the dialog is destroyed during WM_INITDIALOG.
HWND createDialog(LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    wpx::DialogTemplate dialog;
    int id = templateIdOf(name);
    if (id == 0 || !templateFor(id, dialog)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The window starts hidden even if the template says visible, so WM_INITDIALOG can fill it
    // before it is shown. It becomes a popup in place of a child.
    DWORD style = (dialog.style | WS_POPUP) & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD);
    HWND hDlg =
        CreateWindowExW(0, u"#32770", dialog.caption.c_str(), style, unitsX(dialog.x), unitsY(dialog.y),
                        unitsX(dialog.width), unitsY(dialog.height), owner, nullptr, nullptr, nullptr);
    if (!hDlg)
        return nullptr;
    WORD defaultId = 0;
    HWND firstTabStop = nullptr;
    for (const wpx::DialogControl &control : dialog.controls) {
        HWND child = CreateWindowExW(
            0, control.className.c_str(), control.text.c_str(), control.style | WS_CHILD, unitsX(control.x),
            unitsY(control.y), unitsX(control.width), unitsY(control.height), hDlg,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(control.id)), nullptr, nullptr);
        // The class check keeps style bits of other controls from being read as a button type.
        // With several default buttons the last one counts.
        if (wpx::win::classNameOf(child) == u"button" && (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            defaultId = static_cast<WORD>(control.id);
        if (!firstTabStop && (control.style & WS_TABSTOP))
            firstTabStop = child;
    }
    {
        // Registered after the controls exist and before WM_INITDIALOG, so the dialog procedure
        // can find its controls in its first message.
        std::lock_guard<std::mutex> guard(registry().lock);
        DialogState &state = registry().dialogs[hDlg];
        state.templateId = id;
        state.proc = proc;
        state.modal = modal;
        state.defaultId = defaultId;
        state.defaultAction = dialog.defaultAction;
    }
    // A nonzero answer asks for the focus to go to the first tab stop; zero means the procedure
    // has placed it itself. The control may be gone by now, hence the check.
    if (dialogWindowProc(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), param) &&
        firstTabStop && IsWindow(firstTabStop))
        SetFocus(firstTabStop);
    if (!IsWindow(hDlg))
        return nullptr;
    // Reads the template's style, since WS_VISIBLE was removed from the local copy. A modal dialog
    // is shown by runModal in any case.
    if (dialog.style & WS_VISIBLE)
        ShowWindow(hDlg, SW_SHOW);
    return hDlg;
}

wpx::UiRecord scriptRecord(HWND hDlg, int templateId, const std::string &line) {
    return recordOf("DialogAction", hDlg, templateId, line, 0);
}

// A modal dialog's turn at the script when its loop is idle; true when it took a line or its default.
bool scriptStep(HWND hDlg) {
    DialogState state;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        auto found = registry().dialogs.find(hDlg);
        if (found == registry().dialogs.end() || found->second.ended || !found->second.recorded)
            return false;
        // A copy, so that the lock is free while the line is fetched and played.
        state = found->second;
    }
    // Returning false sends the loop back to waiting, so messages are still handled during a
    // scripted wait.
    if (wpx::machineNanoseconds() < state.waitUntilNs)
        return false;
    // A dialog without a default action ends by itself; the person is asked only on the others.
    wpx::UiRequest request;
    request.target = "dialog " + std::to_string(state.templateId);
    request.instance = reinterpret_cast<uintptr_t>(hDlg);
    request.ask = state.defaultAction != 0 ? wpx::UiAsk::Person : wpx::UiAsk::CloseOnly;
    request.screen = [hDlg] { return dialogScreen(hDlg); };
    // Unattended, a dialog's default button is clicked once.
    if (!state.defaultDone && state.defaultAction != 0)
        request.unattended = "click " + std::to_string(state.defaultAction);
    request.played = [&](const std::string &line) { return scriptRecord(hDlg, state.templateId, line); };
    const std::optional<wpx::UiAction> next = wpx::display().next(request);
    if (!next)
        return false;
    const std::string &action = next->action;
    // Set before the click is played, so the default is not offered a second time if the click
    // leaves the dialog open.
    if (next->unattended) {
        std::lock_guard<std::mutex> guard(registry().lock);
        registry().dialogs[hDlg].defaultDone = true;
    }
    playLine(hDlg, state.waitUntilNs, action); // a line it cannot act on is recorded and passed over
    if (IsWindow(hDlg) && IsWindowVisible(hDlg))
        paintDialog(hDlg);
    // The dialog may be gone after the line was played, so it is looked up afresh and no entry is
    // created. Only the wait time is written back: the rest of the copy is old and could undo an
    // EndDialog made meanwhile.
    std::lock_guard<std::mutex> guard(registry().lock);
    auto found = registry().dialogs.find(hDlg);
    if (found != registry().dialogs.end())
        found->second.waitUntilNs = state.waitUntilNs;
    return true;
}

// Gives the end code along with the answer. A dialog without an entry counts as ended with 0,
// which lets the modal loop stop when the window was destroyed directly.
bool dialogEnded(HWND hDlg, INT_PTR &result) {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto found = registry().dialogs.find(hDlg);
    if (found == registry().dialogs.end()) {
        result = 0;
        return true; // destroyed by someone else
    }
    result = found->second.result;
    return found->second.ended;
}

INT_PTR runModal(HWND hDlg, HWND owner) {
    // Remembers whether this call disables the owner, so that an owner already disabled by someone
    // else stays so afterwards.
    bool reenable = owner && IsWindowEnabled(owner);
    if (reenable)
        EnableWindow(owner, FALSE);
    INT_PTR result = 0;
    // A dialog ended during WM_INITDIALOG is not shown; the loop below does not run either, and
    // its code is returned.
    if (!dialogEnded(hDlg, result))
        ShowWindow(hDlg, SW_SHOW);
    // Polls the script about every real tenth of a second while nothing else happens.
    const DWORD idleMs = static_cast<DWORD>(std::clamp(100.0 * wpx::timeScale(), 1.0, 3600000.0));
    while (!dialogEnded(hDlg, result)) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit message was taken off the queue, so it is posted again for the outer
                // message loops to see.
                PostQuitMessage(static_cast<int>(msg.wParam));
                result = 0;
                break;
            }
            if (!IsDialogMessageW(hDlg, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        // Reached only with an empty queue, so the effects of one line are handled before the next
        // is taken.
        if (scriptStep(hDlg))
            continue;
        // Returns after idleMs at the latest, so the script is polled again; EndDialog wakes it
        // earlier through notifyWaiters.
        wpx::win::waitForInput(idleMs);
    }
    // The owner is enabled before the dialog is destroyed, because a disabled window could not
    // take over the activation.
    if (reenable && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (IsWindow(hDlg))
        DestroyWindow(hDlg);
    if (owner && IsWindow(owner))
        SetActiveWindow(owner);
    return result;
}

} // namespace

namespace wpx::win {

// Callable repeatedly and from several threads: classes and hooks are set up once.
void registerBuiltinClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct Builtin {
            const char16_t *name;
            WNDPROC proc;
            int extra;
        };
        // The dialog class reserves DLGWINDOWEXTRA bytes for the slots such as DWLP_MSGRESULT that
        // dialogWindowProc reads. Classes with DefWindowProcW have no behaviour of their own here.
        const Builtin builtins[] = {
            {u"#32770", dialogWindowProc, DLGWINDOWEXTRA},
            {u"Button", buttonProc, 0},
            {u"Static", DefWindowProcW, 0},
            {u"Edit", DefWindowProcW, 0},
            {u"msctls_progress32", progressProc, 0},
            {u"SysLink", DefWindowProcW, 0},
        };
        for (const Builtin &builtin : builtins) {
            WNDCLASSEXW cls{};
            cls.cbSize = sizeof cls;
            cls.lpfnWndProc = builtin.proc;
            cls.cbWndExtra = builtin.extra;
            cls.lpszClassName = builtin.name;
            RegisterClassExW(&cls);
        }
        addDestroyHook(forgetWindow);
        setIdleHook(recordSettledDialogs);
        setInterruptHook(closeForTerminalInterrupt);
    });
}

} // namespace wpx::win

// Checks the structure's size and registers nothing; the control classes come from
// registerBuiltinClasses.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX *picce) {
    return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

// Returns after the dialog has ended, with the code given to EndDialog, or -1 when it could not be
// created.
INT_PTR DialogBoxParamW(HINSTANCE, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
    HWND hDlg = createDialog(lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, true);
    if (!hDlg)
        return -1;
    // A dialog over the desktop has no owner to disable while it runs.
    return runModal(hDlg, hWndParent == GetDesktopWindow() ? nullptr : hWndParent);
}

// Returns at once and leaves the message loop to the caller. Scripted lines are taken in runModal,
// so a modeless dialog does not go through scriptStep.
HWND CreateDialogParamW(HINSTANCE, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
    return createDialog(lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, false);
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    int templateId = 0;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        auto found = registry().dialogs.find(hDlg);
        if (found == registry().dialogs.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Until the dialog's loop sees the end and destroys the dialog, a later end replaces the code
        // of an earlier one (a page ended by a posted command while a nested dialog ran, then by its
        // own code once that dialog returned).
        found->second.ended = true;
        found->second.result = nResult;
        templateId = found->second.templateId;
    }
    // Done without the lock, since reading the caption and hiding the window can call back into
    // the dialog's procedure.
    record("DialogEnd", hDlg, templateId, "", static_cast<int>(nResult));
    ShowWindow(hDlg, SW_HIDE);
    wpx::notifyWaiters(); // a modal loop waiting for input looks again
    return TRUE;
}

// When several controls share an id, the first in childrenOf's order is found.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    if (!IsWindow(hDlg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND child : wpx::win::childrenOf(hDlg))
        if (GetWindowLongPtrW(child, GWLP_ID) == nIDDlgItem)
            return child;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
    return static_cast<int>(GetWindowLongPtrW(hWnd, GWLP_ID));
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    return control ? SetWindowTextW(control, lpString) : FALSE;
}

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    return control ? SetWindowTextA(control, lpString) : FALSE;
}

// A missing control gives 0 and an empty string, so the caller does not go on with old buffer
// contents; a buffer of size 0 is not written.
UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    if (!control) {
        if (lpString && cchMax > 0)
            lpString[0] = u'\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, lpString, cchMax));
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    if (!control) {
        if (lpString && cchMax > 0)
            lpString[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, lpString, cchMax));
}

// Goes through a message and not straight to the registry, so a replaced window procedure of the
// control sees the change.
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND control = GetDlgItem(hDlg, nIDButton);
    if (!control)
        return FALSE;
    SendMessageW(control, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

// A missing control reads as 0, the same as an unchecked one.
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND control = GetDlgItem(hDlg, nIDButton);
    return control ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    return control ? SendMessageW(control, Msg, wParam, lParam) : 0;
}

namespace wpx {

// Keeps a copy, replacing an earlier template with the same language and id. Dialogs already
// created are not affected, as they were built from their own copy.
void registerDialogTemplate(WORD language, const DialogTemplate &dialogTemplate) {
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().templates[language][dialogTemplate.id] = dialogTemplate;
}

// Chooses the language as createDialog does, so a caller sees the template that a dialog would be
// built from.
bool findDialogTemplate(int id, DialogTemplate &out) {
    return templateFor(id, out);
}

int dialogTemplateId(HWND hDlg) {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto found = registry().dialogs.find(hDlg);
    return found == registry().dialogs.end() ? 0 : found->second.templateId;
}

} // namespace wpx
