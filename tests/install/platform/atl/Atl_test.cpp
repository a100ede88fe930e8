// The ATL stand-in: dialog classes with message maps run modally and modeless, CImage records, the
// module object and the common controls.
#include "AtlBase.h"
#include "AtlImage.h"
#include "AtlWin.h"
#include "TestMachine.h"
#include "Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a dialog class with a message map over a template registered before the tests start, first
// modally with scripted input and then as a modeless window. Its handlers append to a list of
// calls, so the tests can compare which handlers ran and in which order. The remaining tests load
// small hand-made pictures through CImage, where the size is what counts, and take the module
// object and the common controls through their accepted and refused calls.
const int kAtlDialog = 9101;

// The constructor of the one global object registers the template during static initialization, so
// it is in place before a test creates a Page.
struct AtlDialogs {
    AtlDialogs() {
        wpx::DialogTemplate page;
        page.id = kAtlDialog;
        page.caption = u"ATL page";
        page.controls = {
            wpx::DialogControl{IDOK, u"Button", u"Next", WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0, 50, 14},
            wpx::DialogControl{IDCANCEL, u"Button", u"Cancel", WS_VISIBLE, 60, 0, 50, 14},
            wpx::DialogControl{1014, u"SysLink", u"<A HREF=\"https://example.test/\">home</A>", WS_VISIBLE, 0,
                               20, 100, 10},
        };
        wpx::registerDialogTemplate(0x0409, page);
    }
} atlDialogs;

class Page : public CAxDialogImpl<Page> {
public:
    // The dialog base class finds its template through this name.
    enum { IDD = kAtlDialog };
    std::vector<std::string> calls;
    // Kept apart from m_hWnd, which is null again once the dialog has ended.
    HWND finalWindow = nullptr;

    // Entries are tried from top to bottom. The chain to the base class comes last, so it sees
    // what the entries above leave unhandled.
    BEGIN_MSG_MAP(Page)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CTLCOLORDLG, OnColour)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    NOTIFY_HANDLER(1014, NM_CLICK, OnLink)
    CHAIN_MSG_MAP(CAxDialogImpl<Page>)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL &) {
        // lParam is the value passed to DoModal or Create, so 5 is noted as "init 5".
        calls.push_back("init " + std::to_string(lParam));
        // Changes the template's "Next" before the dialog is shown; the transcript is searched for
        // the new text later.
        SetDlgItemText(IDOK, "&Install >");
        return TRUE;
    }
    LRESULT OnColour(UINT, WPARAM, LPARAM, BOOL &) {
        // The answer to this message is a brush handle carried in the result value.
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    LRESULT OnOK(WORD, WORD id, HWND, BOOL &) {
        calls.push_back("ok");
        // Ends the modal loop and makes the id the result of DoModal.
        EndDialog(id);
        return 0;
    }
    LRESULT OnCancel(WORD, WORD, HWND, BOOL &bHandled) {
        calls.push_back("cancel ignored");
        bHandled = FALSE; // falls through the map: nothing else handles it
        return 0;
    }
    LRESULT OnLink(int, LPNMHDR header, BOOL &) {
        // The NMHDR is the first member of NMLINK, so the pointer can be cast back to the larger
        // structure to reach the address of the link.
        calls.push_back("link " + wpx::utf16ToUtf8Lenient(reinterpret_cast<NMLINK *>(header)->item.szUrl));
        return 0;
    }
    void OnFinalMessage(HWND hWnd) override { finalWindow = hWnd; }
};

class AtlTest : public wpxtest::MachineTest {};

} // namespace

TEST_F(AtlTest, DialogClassesRunTheirMessageMaps) {
    // Button 2 is IDCANCEL and button 1 is IDOK. The ignored cancel has to leave the dialog open,
    // or the third line would never be reached and DoModal could not return IDOK.
    wpx::setUiScript({"dialog 9101: link 1014", "dialog 9101: click 2", "dialog 9101: click 1"});
    Page page;
    EXPECT_EQ(page.DoModal(nullptr, 5), IDOK);
    EXPECT_EQ(page.calls,
              (std::vector<std::string>{"init 5", "link https://example.test/", "cancel ignored", "ok"}));
    EXPECT_EQ(page.m_hWnd, nullptr);
    EXPECT_NE(page.finalWindow, nullptr);
    // The handle was real while the dialog ran but names no window any more.
    EXPECT_FALSE(IsWindow(page.finalWindow));
    auto records = wpx::readUiTranscript();
    bool shownWithNewText = false;
    // Each matching record overwrites the flag, so the last one for this dialog decides.
    for (const auto &record : records)
        if (record.kind == "Dialog" && record.type == static_cast<UINT>(kAtlDialog))
            shownWithNewText = record.text.find("1 &Install >") != std::string::npos;
    EXPECT_TRUE(shownWithNewText);

    // Modeless: Create gives the window; the class answers through the map.
    Page modeless;
    // WM_INITDIALOG is handled before Create returns, as the list of calls shows below.
    HWND hWnd = modeless.Create(nullptr, 9);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(modeless.m_hWnd, hWnd);
    EXPECT_EQ(modeless.calls, (std::vector<std::string>{"init 9"}));
    EXPECT_EQ(modeless.SendMessage(WM_CTLCOLORDLG), reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
    // ModifyStyle returns FALSE when nothing changes, so the second half accepts a window that
    // never had the bit.
    EXPECT_TRUE(modeless.ModifyStyle(WS_MAXIMIZEBOX, 0) || !(modeless.GetStyle() & WS_MAXIMIZEBOX));
    EXPECT_TRUE(modeless.DestroyWindow());
    // DestroyWindow has already delivered the final message when it returns.
    EXPECT_EQ(modeless.finalWindow, hWnd);
}

TEST_F(AtlTest, ImagesAreRecordsOfTheirSize) {
    // A PNG header of 300 x 120 and a text file.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                      std::string("\0\0\x01\x2c\0\0\0\x78", 8) + std::string(16, '\0');
    // The pieces of the header are built with explicit lengths, because they contain zero bytes
    // that would otherwise end them early.
    wpxtest::writeHostFile(machine().host("C:\\Pictures\\banner.png"), png);
    wpxtest::writeHostFile(machine().host("C:\\Pictures\\note.jpg"), "not a picture");
    CImage image;
    EXPECT_EQ(image.Load("C:\\Pictures\\banner.png"), S_OK);
    EXPECT_FALSE(image.IsNull());
    EXPECT_EQ(image.GetWidth(), 300);
    EXPECT_EQ(image.GetHeight(), 120);
    // The content decides, not the extension. The failed load also drops the banner loaded before,
    // so the image is null afterwards.
    EXPECT_EQ(image.Load("C:\\Pictures\\note.jpg"), E_FAIL);
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.Load("C:\\Pictures\\missing.jpg"), E_FAIL);
    // A JPEG's size comes from its frame header.
    std::string jpeg =
        std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x40\x00\x80", 17) +
        std::string(12, '\0');
    int width = 0, height = 0;
    EXPECT_TRUE(wpx::imageSize(jpeg, width, height));
    // A frame header stores the height before the width: 0x0040 is the height of 64 and 0x0080 the
    // width of 128.
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 64);
}

TEST_F(AtlTest, ModuleAndCommonControls) {
    CComModule module;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    EXPECT_EQ(module.Init(instance), S_OK);
    // A second Init is refused, and the instance from the first one stays.
    EXPECT_EQ(module.Init(nullptr, instance), E_FAIL);
    EXPECT_EQ(module.GetModuleInstance(), instance);
    module.Term();
    EXPECT_EQ(module.GetModuleInstance(), nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, 0x80FF};
    EXPECT_TRUE(InitCommonControlsEx(&controls));
    // Smaller than the structure with its two 32-bit fields, so the call is refused.
    controls.dwSize = 4;
    EXPECT_FALSE(InitCommonControlsEx(&controls));
}
