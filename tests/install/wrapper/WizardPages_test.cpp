// The wizard pages driven through the UI script, as a user or an unattended run would drive them:
// their end codes, the fields they read and write, what they show (the transcript) and what they
// write to the registry.
#include "WrapperTest.h"
#include "config/InstallConfigData.h"
#include "wrapper/WizardPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class WizardPagesTest : public WrapperTest {
protected:
    // The records of one kind for one dialog, oldest first.
    static std::vector<wpx::UiRecord> records(const std::string &kind, int dialogId) {
        std::vector<wpx::UiRecord> out;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == kind && record.type == static_cast<UINT>(dialogId))
                out.push_back(record);
        return out;
    }
    // The text the dialog showed when it settled the last time.
    static std::string shown(int dialogId) {
        auto all = records("Dialog", dialogId);
        return all.empty() ? "" : all.back().text;
    }
    static bool showsLine(int dialogId, const std::string &line) {
        return ("\n" + shown(dialogId) + "\n").find("\n" + line + "\n") != std::string::npos;
    }
    std::string installStatus() {
        std::string bytes;
        if (!rawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft", "InstallStatus", bytes))
            return "(none)";
        return std::string(bytes.c_str());
    }
};

TEST_F(WizardPagesTest, EveryInstallerDialogHasItsTemplate) {
    struct Expected {
        int id;
        const char16_t *caption;
        int defaultAction;
    };
    const Expected expected[] = {
        {105, u"Downloading Orvik Installer", 0},
        {109, u"Error - Orvik Installer", IDCANCEL},
        {110, u"Orvik Setup - Welcome", IDOK},
        {113, u"Orvik Setup - Destination Folder", IDOK},
        {117, u"Orvik Setup - Complete", IDCANCEL},
        {118, u"Orvik Setup - Incomplete", IDCANCEL},
        {119, u"Orvik Setup - Browser Plug-in Disabled", IDOK},
        {120, u"Orvik Setup - Restore Security Prompts", IDOK},
        {2043, u"", IDCANCEL},
        {4003, u"Orvik Setup - Progress", 0},
    };
    for (const Expected &e : expected) {
        wpx::DialogTemplate dialog;
        ASSERT_TRUE(wpx::findDialogTemplate(e.id, dialog)) << e.id;
        EXPECT_EQ(dialog.caption, e.caption) << e.id;
        EXPECT_EQ(dialog.defaultAction, e.defaultAction) << e.id;
    }
}

TEST_F(WizardPagesTest, WelcomeInstallsUnattendedAndShowsItsTexts) {
    CWelcomeDialog page;
    EXPECT_EQ(page.DoModal(nullptr), IDOK);
    EXPECT_FALSE(page.changeFolder);
    auto shownRecords = records("Dialog", 110);
    ASSERT_EQ(shownRecords.size(), 1u);
    EXPECT_EQ(shownRecords[0].caption, "Orvik Setup - Welcome");
    EXPECT_TRUE(showsLine(110, "1016 Welcome to Orvik")) << shown(110);
    EXPECT_TRUE(showsLine(110, "1025 [ ] Change destination folder")) << shown(110);
    EXPECT_TRUE(
        showsLine(110, "1019 Note: No personal information is gathered as part of our install process."));
    // The links got their addresses from the string table.
    EXPECT_NE(shown(110).find(
                  "Click Install to accept the <A HREF=\"http://www.orvik.com/en/download/license.xml\">"
                  "license agreement</A> and install Orvik now."),
              std::string::npos)
        << shown(110);
    EXPECT_EQ(installStatus(), "(none)");
}

TEST_F(WizardPagesTest, WelcomeChangeFolderBoxIsReadOnInstall) {
    struct Case {
        bool initially;
        std::vector<std::string> script;
        bool hide;
        bool after;
    };
    const Case cases[] = {
        {true, {}, false, true},                            // kept checked
        {false, {"dialog 110: check 1025 1"}, false, true}, // checked by the user
        {true, {"dialog 110: click 1025"}, false, false},   // cleared by the user
        {false, {"dialog 110: check 1025 1"}, true, false}, // hidden: cannot be checked
    };
    for (const Case &c : cases) {
        wpx::setUiScript(c.script);
        CWelcomeDialog page;
        page.changeFolder = c.initially;
        page.hideChangeFolder = c.hide;
        EXPECT_EQ(page.DoModal(nullptr), IDOK);
        EXPECT_EQ(page.changeFolder, c.after) << c.initially << c.hide;
    }
}

TEST_F(WizardPagesTest, WelcomeReturnDoesNothingAndCancelAsksFirst) {
    // Return meets the hidden default button; Cancel answered No keeps the page; Yes declines.
    wpx::setUiScript(
        {"dialog 110: key return", "dialog 110: click 2", "IDNO", "dialog 110: click 2", "IDYES"});
    CWelcomeDialog page;
    EXPECT_EQ(page.DoModal(nullptr), IDCANCEL);
    EXPECT_EQ(installStatus(), "decline");
    std::vector<std::string> boxes;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "MessageBox")
            boxes.push_back(record.caption + ": " + record.text);
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Orvik Setup: Are you sure you want to cancel Orvik 1.8.0_93 installation?",
                         "Orvik Setup: Are you sure you want to cancel Orvik 1.8.0_93 installation?"}));
    auto ends = records("DialogEnd", 110);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].answer, IDCANCEL);
}

TEST_F(WizardPagesTest, ChangeFolderOffersTheProgramFilesFolderAndTheBrowser) {
    seed(std::string("[") + kSoftware32 +
         "Microsoft\\Windows\\CurrentVersion]\n\"ProgramFilesDir\"=\"C:\\\\Program Files (x86)\"\n");
    // A folder chosen in the browser replaces it; a place without a path, or a cancel, keeps it.
    wpx::setUiScript({"dialog 113: click 1028", "browse: C:\\Apps\\Orvik", "dialog 113: click 1028",
                      "browse: virtual", "dialog 113: click 1028", "browse: cancel", "dialog 113: click 1"});
    CChangeFolder page;
    EXPECT_STREQ(page.folder, "C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\");
    EXPECT_EQ(page.DoModal(nullptr), IDOK);
    char folder[260];
    page.GetFolder(folder, sizeof folder);
    EXPECT_STREQ(folder, "C:\\Apps\\Orvik");
    char small[5];
    page.GetFolder(small, sizeof small);
    EXPECT_STREQ(small, "C:\\A");
    EXPECT_NE(readLog().find("Selected Folder: C:\\Apps\\Orvik"), std::string::npos);
    // What the page showed when it opened, and the browser's title.
    EXPECT_TRUE(showsLine(113, "1034 C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\")) << shown(113);
    std::vector<std::string> titles;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "BrowseForFolder")
            titles.push_back(record.caption);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0], "Change Destination Folder\nOrvik will be installed in the selected folder.");
}

TEST_F(WizardPagesTest, ChangeFolderEndCodes) {
    struct Case {
        std::vector<std::string> script;
        bool hideBack;
        INT_PTR result;
    };
    const Case cases[] = {
        {{"dialog 113: click 1029"}, false, 1029},
        {{"dialog 113: click 1029"}, true, IDOK}, // Back hidden: the click does nothing
        {{"dialog 113: click 2", "IDNO", "dialog 113: close", "IDYES"}, false, IDCANCEL},
    };
    for (const Case &c : cases) {
        wpx::setUiScript(c.script);
        CChangeFolder page;
        page.hideBack = c.hideBack;
        EXPECT_EQ(page.DoModal(nullptr), c.result);
    }
    // Cancel on this page writes nothing.
    std::string bytes;
    EXPECT_FALSE(rawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft", "InstallStatus", bytes));
}

TEST_F(WizardPagesTest, ChangeFolderWithoutTheProgramFilesFolderIsEmpty) {
    // The configuration is global to the process and its INSTALLDIR is set by the flow's tests; here
    // the registry alone decides.
    if (IsStringConfigSet(INSTALLDIR))
        GTEST_SKIP() << "INSTALLDIR is set in this process";
    // A new machine has the value: take it away.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "ProgramFilesDir"), ERROR_SUCCESS);
    RegCloseKey(key);
    CChangeFolder page;
    EXPECT_STREQ(page.folder, "");
    seed(std::string("[") + kSoftware32 +
         "Microsoft\\Windows\\CurrentVersion]\n\"ProgramFilesDir\"=dword:00000001\n");
    CChangeFolder notText;
    EXPECT_STREQ(notText.folder, "");
}

TEST_F(WizardPagesTest, ErrorHelpShowsTheMessageAndEndsWithRetryOrCancel) {
    struct Case {
        std::vector<std::string> script;
        INT_PTR result;
    };
    const Case cases[] = {
        {{}, IDCANCEL}, // unattended: no endless retries
        {{"dialog 109: click 205", "dialog 109: click 1"}, IDOK},
        {{"dialog 109: key return"}, IDOK},
    };
    for (const Case &c : cases) {
        wpx::setUiScript(c.script);
        CErrorHelpDialog page;
        page.messageId = 2029;
        EXPECT_EQ(page.DoModal(nullptr), c.result);
    }
    EXPECT_TRUE(showsLine(109,
                          "204 The installer cannot proceed with the current Internet Connection settings. "
                          "Please visit the following web site for more information."))
        << shown(109);
    // The help address is a link-like static: a click reaches the page.
    bool clicked = false;
    for (const wpx::UiRecord &record : records("DialogAction", 109))
        clicked = clicked || record.text == "click 205";
    EXPECT_TRUE(clicked);
}

TEST_F(WizardPagesTest, LinkLikeStaticsNotifyAndShowTheHand) {
    CErrorHelpDialog page;
    page.messageId = 2029;
    ASSERT_NE(page.Create(nullptr), nullptr);
    HWND help = page.GetDlgItem(205);
    HWND message = page.GetDlgItem(204);
    EXPECT_TRUE(GetWindowLongW(help, GWL_STYLE) & SS_NOTIFY);
    EXPECT_FALSE(GetWindowLongW(message, GWL_STYLE) & SS_NOTIFY);
    page.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(help));
    EXPECT_EQ(wpx::cursorId(GetCursor()), 32649); // IDC_HAND
    page.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(message));
    EXPECT_EQ(wpx::cursorId(GetCursor()), 32512); // IDC_ARROW
    // The help address on the null brush; the other statics white.
    HDC dc = GetDC(page);
    EXPECT_EQ(
        page.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(help)),
        reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(
        page.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(message)),
        reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(page, dc);
    EXPECT_TRUE(page.DestroyWindow());

    // The page brush of the wizard pages.
    CWelcomeDialog welcome;
    ASSERT_NE(welcome.Create(nullptr), nullptr);
    COLORREF colour = 0;
    ASSERT_TRUE(wpx::brushColour(reinterpret_cast<HBRUSH>(welcome.SendMessage(WM_CTLCOLORDLG)), colour));
    EXPECT_EQ(colour, RGB(231, 229, 213));
    EXPECT_EQ(welcome.GetDlgItem(487002).GetDlgCtrlID(), 487002);
    EXPECT_EQ(GetFocus(), welcome.GetDlgItem(7)); // Return meets the hidden default button
    EXPECT_TRUE(welcome.DestroyWindow());

    // The pages' bitmaps are resources of the program.
    wpx::BitmapRecord header;
    HBITMAP bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(2041));
    ASSERT_TRUE(wpx::bitmapRecord(bitmap, header));
    EXPECT_GT(header.width, header.height);
    DeleteObject(bitmap);
    for (int id : {3036, 3066, 4007}) {
        HBITMAP other = LoadBitmapA(nullptr, MAKEINTRESOURCEA(id));
        EXPECT_NE(other, nullptr) << id;
        DeleteObject(other);
    }
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(2042)), nullptr);
}

TEST_F(WizardPagesTest, SetupCompleteErrorShowsTheCode) {
    const int codes[] = {-1, 1603};
    for (int code : codes) {
        CSetupCompleteError page;
        page.errorCode = code;
        EXPECT_EQ(page.DoModal(nullptr), IDCANCEL);
        EXPECT_TRUE(showsLine(118, "3071 Error Code: " + std::to_string(code))) << shown(118);
    }
    EXPECT_TRUE(showsLine(118, "3067 Orvik update did not complete"));
    EXPECT_TRUE(showsLine(118, "3069 Go to the Orvik Help Center"));
}

TEST_F(WizardPagesTest, RetrySplashShowsItsTextsUntilItsCreatorEndsIt) {
    CRetrySplashScreen splash;
    HWND window = splash.Create(nullptr);
    ASSERT_NE(window, nullptr);
    splash.ShowWindow(SW_SHOW);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(showsLine(2043, "2044 Completing your Orvik update...")) << shown(2043);
    EXPECT_TRUE(
        showsLine(2043, "2045 Your last Orvik update was canceled because some Orvik files were in use."));
    EXPECT_TRUE(splash.DestroyWindow());
    // Run modally by itself (the flow's test setting), Escape ends it.
    CRetrySplashScreen modal;
    EXPECT_EQ(modal.DoModal(nullptr), IDCANCEL);
}

} // namespace
