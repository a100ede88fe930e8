// Dialogs: templates, modal loops that serve the whole thread, scripted and unattended dialogs,
// their transcript records, the standard controls and modeless dialogs.
#include "TestMachine.h"
#include "Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kTestDialog = 9001;       // OK (default button), Cancel, a check box, an edit, a link, a bar
const int kUnattendedDialog = 9002; // "Close" is its default action
const int kModelessDialog = 9003;

struct TestDialogs {
    TestDialogs() {
        using wpx::DialogControl;
        wpx::DialogTemplate test;
        test.id = kTestDialog;
        test.caption = u"Test Dialog";
        test.width = 200;
        test.height = 100;
        test.controls = {
            DialogControl{IDOK, u"Button", u"&OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 80, 50,
                          14},
            DialogControl{IDCANCEL, u"Button", u"Cancel", WS_VISIBLE | WS_TABSTOP, 70, 80, 50, 14},
            DialogControl{100, u"Button", u"Option", WS_VISIBLE | BS_AUTOCHECKBOX, 10, 10, 100, 10},
            DialogControl{101, u"Edit", u"", WS_VISIBLE, 10, 25, 100, 12},
            DialogControl{102, u"SysLink", u"See <A HREF=\"https://example.test/help\">help</A>", WS_VISIBLE,
                          10, 40, 100, 10},
            DialogControl{103, u"msctls_progress32", u"", WS_VISIBLE, 10, 55, 100, 8},
            DialogControl{104, u"Static", u"hidden text", 0, 10, 65, 100, 8},
            DialogControl{105, u"Static", u"Click me", WS_VISIBLE | SS_NOTIFY, 120, 65, 50, 8},
        };
        wpx::registerDialogTemplate(0x0409, test);
        wpx::DialogTemplate unattended;
        unattended.id = kUnattendedDialog;
        unattended.caption = u"Unattended";
        unattended.controls = {
            DialogControl{7, u"Button", u"Hide", WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0, 0, 0},
            DialogControl{IDCANCEL, u"Button", u"&Close", WS_VISIBLE, 10, 10, 50, 14}};
        unattended.defaultAction = IDCANCEL;
        wpx::registerDialogTemplate(0x0409, unattended);
        wpx::DialogTemplate modeless;
        modeless.id = kModelessDialog;
        modeless.caption = u"Progress";
        modeless.controls = {DialogControl{4006, u"Static", u"Status", WS_VISIBLE, 0, 0, 50, 8},
                             DialogControl{4005, u"msctls_progress32", u"", WS_VISIBLE, 0, 10, 50, 8}};
        wpx::registerDialogTemplate(0x0409, modeless);
    }
} testDialogs;

class WinDialogTest : public wpxtest::MachineTest {};

// What the dialog procedure of the tests saw.
struct Observed {
    LPARAM initParam = 0;
    std::vector<int> commands;        // WM_COMMAND ids, in order
    std::vector<std::u16string> urls; // NM_CLICK links
    int timers = 0;
    int returns = 0;
    std::string editAtOk;
    UINT checkAtOk = 0;
};
Observed *observed = nullptr;

INT_PTR testDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        observed->initParam = lParam;
        SetTimer(hDlg, 1, 50, nullptr);
        return TRUE;
    case WM_TIMER:
        ++observed->timers;
        return TRUE;
    case WM_COMMAND:
        observed->commands.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == IDOK) {
            char text[64];
            GetDlgItemTextA(hDlg, 101, text, sizeof text);
            observed->editAtOk = text;
            observed->checkAtOk = IsDlgButtonChecked(hDlg, 100);
            EndDialog(hDlg, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(hDlg, IDCANCEL);
        }
        return TRUE;
    case WM_NOTIFY: {
        auto *link = reinterpret_cast<NMLINK *>(lParam);
        if (link->hdr.code == NM_CLICK || link->hdr.code == NM_RETURN)
            observed->urls.push_back(link->item.szUrl);
        observed->returns += link->hdr.code == NM_RETURN;
        return TRUE;
    }
    case WM_USER + 50: // answers a message sent from another thread
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 1234);
        return TRUE;
    }
    return FALSE;
}

// The window of the test dialog, once it is shown.
HWND findDialogForTest() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hWnd, LPARAM out) {
            if (wpx::dialogTemplateId(hWnd) == kTestDialog && IsWindowVisible(hWnd)) {
                *reinterpret_cast<HWND *>(out) = hWnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<wpx::UiRecord> recordsOf(const std::string &kind) {
    std::vector<wpx::UiRecord> out;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == kind)
            out.push_back(record);
    return out;
}

} // namespace

TEST_F(WinDialogTest, ScriptedModalDialogIsRecordedAndPlayed) {
    Observed seen;
    observed = &seen;
    wpx::setUiScript({"IDYES", "dialog 9001: check 100 1", "dialog 9001: text 101 C:\\Some Folder",
                      "dialog 9001: link 102", "dialog 9001: focus 102", "dialog 9001: key return",
                      "dialog 9001: click 104", "dialog 9001: click 105", "dialog 9001: wait 100",
                      "dialog 9001: click 1"});
    INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kTestDialog), nullptr, testDialogProc, 77);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen.initParam, 77);
    EXPECT_EQ(seen.checkAtOk, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(seen.editAtOk, "C:\\Some Folder");
    // A click, then Return on the focused link.
    EXPECT_EQ(seen.urls,
              (std::vector<std::u16string>{u"https://example.test/help", u"https://example.test/help"}));
    EXPECT_EQ(seen.returns, 1);
    // The check box and the edit notify; the hidden static 104 cannot be clicked; 105 can.
    EXPECT_EQ(seen.commands, (std::vector<int>{100, 101, 105, IDOK}));
    EXPECT_GE(seen.timers, 1); // its own timer ran while it waited
    // The box answer stays for the next box.
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDYES);

    auto shown = recordsOf("Dialog");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, static_cast<UINT>(kTestDialog));
    EXPECT_EQ(shown[0].caption, "Test Dialog");
    EXPECT_EQ(shown[0].text,
              "1 &OK\n2 Cancel\n100 [ ] Option\n102 See <A HREF=\"https://example.test/help\">help</A>\n"
              "103 progress 0 of 0..100\n105 Click me");
    auto ends = recordsOf("DialogEnd");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].answer, IDOK);
    EXPECT_EQ(recordsOf("DialogAction").size(), 9u);
    observed = nullptr;
}

TEST_F(WinDialogTest, KeysAndTheCloseBox) {
    Observed seen;
    observed = &seen;
    // Return presses the default button (OK); Escape is Cancel.
    wpx::setUiScript({"dialog 9001: key return"});
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kTestDialog), nullptr, testDialogProc, 0), IDOK);
    wpx::setUiScript({"dialog 9001: key escape"});
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kTestDialog), nullptr, testDialogProc, 0), IDCANCEL);
    // The close box sends WM_CLOSE, which becomes IDCANCEL.
    wpx::setUiScript({"dialog 9001: close"});
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kTestDialog), nullptr, testDialogProc, 0), IDCANCEL);
    observed = nullptr;
}

TEST_F(WinDialogTest, UnattendedDialogTakesItsDefaultAction) {
    // Return on a dialog whose default button is hidden and empty does nothing; the template's
    // default action (Close) then ends it.
    static std::vector<int> commands;
    commands.clear();
    auto proc = [](HWND hDlg, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_COMMAND) {
            commands.push_back(LOWORD(wParam));
            if (LOWORD(wParam) == IDCANCEL)
                EndDialog(hDlg, 5);
            return TRUE;
        }
        return msg == WM_INITDIALOG;
    };
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kUnattendedDialog), nullptr, proc, 0), 5);
    EXPECT_EQ(commands, (std::vector<int>{IDCANCEL}));
    // An unknown template.
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9999), nullptr, proc, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(WinDialogTest, ModalLoopServesOtherWindowsAndOtherThreads) {
    Observed seen;
    observed = &seen;
    // A window of this thread that ends the dialog when a posted message reaches it, as a download
    // thread ends its page by posting a command.
    static HWND dialog = nullptr;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpszClassName = u"DialogTestHelper";
    cls.lpfnWndProc = [](HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_USER + 60) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return 0;
        }
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    };
    RegisterClassExW(&cls);
    HWND helper =
        CreateWindowExW(0, u"DialogTestHelper", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND owner = CreateWindowExW(0, u"DialogTestHelper", u"", WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
    std::atomic<bool> ownerDisabled{false};
    std::promise<LRESULT> sentAnswer;
    std::thread other([&] {
        // Waits for the dialog, sends it a message across threads, then asks the helper to end it.
        while (!(dialog = findDialogForTest()))
            Sleep(5);
        ownerDisabled = !IsWindowEnabled(owner);
        sentAnswer.set_value(SendMessageW(dialog, WM_USER + 50, 0, 0));
        PostMessageW(helper, WM_USER + 60, 0, 0);
    });
    INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kTestDialog), owner, testDialogProc, 0);
    other.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(sentAnswer.get_future().get(), 1234);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_FALSE(IsWindow(dialog));
    DestroyWindow(helper);
    DestroyWindow(owner);
    dialog = nullptr;
    observed = nullptr;
}

TEST_F(WinDialogTest, ControlsKeepTheirState) {
    HWND hDlg = CreateDialogParamW(
        nullptr, MAKEINTRESOURCEW(kModelessDialog), nullptr,
        [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; }, 0);
    ASSERT_NE(hDlg, nullptr);
    EXPECT_FALSE(IsWindowVisible(hDlg)); // no WS_VISIBLE in its template: its creator shows it
    HWND bar = GetDlgItem(hDlg, 4005);
    ASSERT_NE(bar, nullptr);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(GetDlgItem(hDlg, 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    struct Step {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result; // the previous value the message gives
        int posAfter;
    };
    const Step steps[] = {
        {PBM_SETRANGE, 0, MAKELPARAM(0, 1000), MAKELONG(0, 100), 0},
        {PBM_SETPOS, 147, 0, 0, 147},
        {PBM_SETPOS, 5000, 0, 147, 1000}, // beyond the range: at its end
        {PBM_SETRANGE32, 10, 20, MAKELONG(0, 1000), 20},
        {PBM_SETPOS, 12, 0, 20, 12},
        {PBM_SETSTEP, 5, 0, 10, 12},
        {PBM_STEPIT, 0, 0, 12, 17},
        {PBM_STEPIT, 0, 0, 17, 12}, // past the end it starts over
        {PBM_SETBKCOLOR, 0, 0xFFFFFF, static_cast<LRESULT>(CLR_DEFAULT), 12},
        {PBM_SETBARCOLOR, 0, 0x32CD32, static_cast<LRESULT>(CLR_DEFAULT), 12},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(SendMessageW(bar, step.msg, step.wParam, step.lParam), step.result) << step.msg;
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), step.posAfter) << step.msg;
    }
    PBRANGE range{};
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 10);
    EXPECT_EQ(range.iHigh, 20);
    EXPECT_TRUE(SetDlgItemTextW(hDlg, 4006, u"Status:    Installing"));
    // A modeless dialog is recorded once it is shown and its thread's loop is idle.
    ShowWindow(hDlg, SW_SHOW);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    auto shown = recordsOf("Dialog");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "4006 Status:    Installing\n4005 progress 12 of 10..20");
    // Posted progress messages reach the bar through the loop, as another thread posts them.
    std::thread([&] { PostMessageW(bar, PBM_SETPOS, 15, 0); }).join();
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 15);
    EXPECT_TRUE(DestroyWindow(hDlg));
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_FALSE(EndDialog(hDlg, 0));
}

// A dialog ended twice before its loop looks again ends with the code of the later EndDialog, as a
// page whose command ended it while a nested dialog ran, and which then ends it itself with another
// code once the nested one returns. Each end is recorded; once the loop has ended, EndDialog fails.
TEST_F(WinDialogTest, TheLastEndDialogBeforeTheLoopEndsGivesTheResult) {
    static HWND ended = nullptr;
    static std::vector<int> commands;
    commands.clear();
    auto proc = [](HWND hDlg, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            ended = hDlg;
            PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // The nested dialog's loop dispatches the posted command, which ends this one with IDOK.
            EXPECT_EQ(DialogBoxParamW(
                          nullptr, MAKEINTRESOURCEW(kUnattendedDialog), hDlg,
                          [](HWND nested, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                              if (m == WM_COMMAND && LOWORD(w) == IDCANCEL)
                                  EndDialog(nested, IDCANCEL);
                              return m == WM_INITDIALOG || m == WM_COMMAND;
                          },
                          0),
                      IDCANCEL);
            EndDialog(hDlg, 0);
            return TRUE;
        }
        if (msg == WM_COMMAND) {
            commands.push_back(LOWORD(wParam));
            if (LOWORD(wParam) == IDOK)
                EndDialog(hDlg, IDOK);
            return TRUE;
        }
        return FALSE;
    };
    wpx::setUiScript({"dialog 9002: click 2"});
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kTestDialog), nullptr, proc, 0), 0);
    EXPECT_EQ(commands, std::vector<int>{IDOK});
    std::vector<std::pair<UINT, int>> ends;
    for (const wpx::UiRecord &record : recordsOf("DialogEnd"))
        ends.emplace_back(record.type, record.answer);
    EXPECT_EQ(ends, (std::vector<std::pair<UINT, int>>{
                        {kTestDialog, IDOK}, {kUnattendedDialog, IDCANCEL}, {kTestDialog, 0}}));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(EndDialog(ended, 5));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // Two ends in one message: the later one counts.
    auto twice = [](HWND hDlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            EndDialog(hDlg, 7);
            EndDialog(hDlg, 9);
        }
        return msg == WM_INITDIALOG;
    };
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kUnattendedDialog), nullptr, twice, 0), 9);
    ended = nullptr;
}
