// The desktop window: a window of the layer that every thread names, and the owner that dialogs of
// callers without a window of their own are made over.
#include "TestMachine.h"
#include "Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the window that GetDesktopWindow returns: its size and place in the window tree, its
// identity across threads, its resistance to destruction, its absence from enumerations, and its
// use as the owner of dialogs. A static object registers two dialog templates before the tests
// run, and the dialog tests find them by id. The modeless test reads its outcome from the UI
// transcript, the modal one from the dialog's result and a global that its procedure sets.
const int kDesktopModeless = 9741; // a progress-like page without a default action
const int kDesktopModal = 9742;    // "Close" is its default action

struct DesktopDialogs {
    DesktopDialogs() {
        using wpx::DialogControl;
        wpx::DialogTemplate modeless;
        modeless.id = kDesktopModeless;
        modeless.caption = u"Working";
        modeless.controls = {DialogControl{4005, u"msctls_progress32", u"", WS_VISIBLE, 0, 10, 50, 8}};
        wpx::registerDialogTemplate(0x0409, modeless);
        wpx::DialogTemplate modal;
        modal.id = kDesktopModal;
        modal.caption = u"Question";
        modal.controls = {DialogControl{IDCANCEL, u"Button", u"&Close", WS_VISIBLE, 10, 10, 50, 14}};
        // Must match the id that noteDesktopDialogProc waits for: its only EndDialog call sits in
        // the IDCANCEL branch.
        modal.defaultAction = IDCANCEL;
        wpx::registerDialogTemplate(0x0409, modal);
    }
} desktopDialogs;

class WinUiDesktopTest : public wpxtest::MachineTest {};

INT_PTR plainDialogProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Serves the calling thread's messages until nothing is left, so that dialogs settle.
void pumpMessages() {
    MSG msg;
    // PeekMessageW returns at once on an empty queue, so this never blocks. The further rounds
    // pick up messages that arrive after an earlier round found the queue empty.
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Keeps transcript order; the kind must match exactly, including case.
std::vector<wpx::UiRecord> records(const std::string &kind) {
    std::vector<wpx::UiRecord> found;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == kind)
            found.push_back(record);
    return found;
}

TEST_F(WinUiDesktopTest, TheDesktopIsAVisibleTopLevelWindowOfTheScreensSize) {
    HWND desktop = GetDesktopWindow();
    ASSERT_NE(desktop, nullptr);
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_TRUE(IsWindowVisible(desktop));
    EXPECT_TRUE(IsWindowEnabled(desktop));
    WCHAR className[16] = {};
    // The returned length leaves out the terminating null: "#32769" is six characters.
    EXPECT_EQ(GetClassNameW(desktop, className, 16), 6);
    EXPECT_EQ(std::u16string(className), u"#32769");
    RECT window = {}, client = {};
    ASSERT_TRUE(GetWindowRect(desktop, &window));
    ASSERT_TRUE(GetClientRect(desktop, &client));
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(window.top, 0);
    EXPECT_EQ(window.right, 1024);
    EXPECT_EQ(window.bottom, 768);
    // Equal to the window rectangle, so the desktop has no frame or caption around its client
    // area.
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 768);
    EXPECT_EQ(GetParent(desktop), nullptr);
    EXPECT_EQ(GetAncestor(desktop, GA_PARENT), nullptr);

    HWND top = CreateWindowExW(0, u"DesktopTestTop", u"top", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               GetDesktopWindow(), nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    // The desktop passed as parent does not count as an owner, so GetParent gives null, while
    // GA_PARENT on the next line still names the desktop.
    EXPECT_EQ(GetParent(top), nullptr);
    EXPECT_EQ(GetAncestor(top, GA_PARENT), desktop);
    EXPECT_FALSE(IsChild(desktop, top));
    DestroyWindow(top);
}

TEST_F(WinUiDesktopTest, EveryThreadNamesTheSameDesktopAndNoneDestroysIt) {
    HWND desktop = GetDesktopWindow();
    HWND seen = nullptr;
    BOOL isWindowThere = FALSE;
    // Starts at a value that the expected 0 cannot be confused with.
    LRESULT lengthThere = -1;
    std::thread other([&] {
        seen = GetDesktopWindow();
        isWindowThere = IsWindow(seen);
        // Served on the sending thread: no message loop of another thread is needed.
        lengthThere = SendMessageW(seen, WM_GETTEXTLENGTH, 0, 0);
    });
    // Makes the thread's writes visible to the checks below. This thread handles no messages while
    // it blocks here, so a send that needed it would hang.
    other.join();
    EXPECT_EQ(seen, desktop);
    EXPECT_TRUE(isWindowThere);
    EXPECT_EQ(lengthThere, 0);

    // A known value beforehand shows that the failing call itself set the error.
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(DestroyWindow(desktop));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The default handling of WM_CLOSE is to destroy the window, so this tries a second way to the
    // same end.
    SendMessageW(desktop, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(desktop));
}

TEST_F(WinUiDesktopTest, EnumerationsLeaveTheDesktopOut) {
    HWND first = CreateWindowExW(0, u"DesktopTestTop", u"one", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND second = CreateWindowExW(0, u"DesktopTestTop", u"two", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::vector<HWND> listed;
    // The lambda captures nothing, so that it converts to a plain callback; the vector travels
    // through the LPARAM. Returning TRUE keeps the enumeration going.
    EXPECT_TRUE(EnumWindows(
        [](HWND hWnd, LPARAM out) {
            reinterpret_cast<std::vector<HWND> *>(out)->push_back(hWnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&listed)));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), GetDesktopWindow()), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), first), 1);
    EXPECT_EQ(GetWindow(first, GW_HWNDPREV), nullptr) << "the desktop is no sibling of the first window";
    // Siblings follow creation order here: the window made later comes next.
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    DestroyWindow(second);
    DestroyWindow(first);
}

TEST_F(WinUiDesktopTest, AModelessDialogOverTheDesktopIsMadeShownAndRecorded) {
    HWND hDlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDesktopModeless), GetDesktopWindow(),
                                   plainDialogProc, 0);
    ASSERT_NE(hDlg, nullptr) << "error " << GetLastError();
    // The desktop given as owner is not kept as one: the dialog reports neither owner nor parent.
    EXPECT_EQ(GetWindow(hDlg, GW_OWNER), nullptr);
    EXPECT_EQ(GetParent(hDlg), nullptr);
    ShowWindow(hDlg, SW_SHOW);
    pumpMessages();
    const std::vector<wpx::UiRecord> shown = records("Dialog");
    ASSERT_EQ(shown.size(), 1u);
    // For a dialog, the record's type field holds the template id.
    EXPECT_EQ(shown[0].type, static_cast<UINT>(kDesktopModeless));
    EXPECT_EQ(shown[0].caption, "Working");
    EXPECT_TRUE(DestroyWindow(hDlg));
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

// A global because a dialog procedure is a plain function and cannot capture a test's locals.
BOOL desktopEnabledAtClick = FALSE;

// Notes whether the desktop was enabled while the dialog ran, and ends on the unattended click.
INT_PTR noteDesktopDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        // Read before EndDialog, which enables the owner again and would hide that it had been
        // disabled.
        desktopEnabledAtClick = IsWindowEnabled(GetDesktopWindow());
        // 42 becomes the result of DialogBoxParamW, distinct from IDCANCEL (2) and from the
        // failure values 0 and -1.
        EndDialog(hDlg, 42);
        return TRUE;
    }
    return FALSE;
}

TEST_F(WinUiDesktopTest, AModalDialogOverTheDesktopRunsWithoutDisablingIt) {
    desktopEnabledAtClick = FALSE;
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDesktopModal), GetDesktopWindow(),
                              noteDesktopDialogProc, 0),
              42);
    // A modal dialog normally disables its owner while it runs; this is the state seen during the
    // run, the next line the state after it.
    EXPECT_TRUE(desktopEnabledAtClick);
    EXPECT_TRUE(IsWindowEnabled(GetDesktopWindow()));
}

} // namespace
