// The dialog templates of the installer's pages (US English), registered before main runs with their
// translations (DialogTexts.h), as a Windows program's dialog resources are present from its start.
// Positions are in dialog units. Each template's default action is the button an unattended run
// presses when the UI script has no line for the page (WinDialog.h).
#include "res/DialogTexts.h"
#include "res/resource.h"

#include "WinDialog.h"

namespace {

using wpx::DialogControl;
using wpx::DialogTemplate;

// WS_VISIBLE is not among these bits: on Windows a modal dialog is shown by the dialog manager,
// but a modeless one with this style stays hidden until a call shows it. DS_CENTER places the
// window, which is why the templates below set a width and height but no position.
const DWORD kPage = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
const DWORD kShown = WS_VISIBLE;
const DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// On Windows, Enter presses the button with this style unless another push button has the focus,
// so a dialog may hold only one. It is independent of defaultAction: on the connection-error page
// Enter means Retry, while the default action is Cancel.
const DWORD kDefaultButton = WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
// An auto check box flips its own mark when clicked and starts unchecked, so page code has only to
// read the state, or to set it first where the box should start checked.
const DWORD kCheckBox = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
const DWORD kPicture = WS_VISIBLE | SS_BITMAP;

// The header bitmap across the top and the white body panel of every wizard page.
std::vector<DialogControl> pageFrame(int bodyHeight) {
    // The body starts where the 35-unit header ends. A wizard page built by page() leaves a
    // 25-unit strip for its buttons below the body: the welcome page has 35 + 160 = 195 of its 220
    // units covered and puts its buttons at 198.
    return {DialogControl{IDC_PAGE_HEADER, u"Static", u"", kPicture, 0, 0, 333, 35},
            DialogControl{IDC_PAGE_BODY, u"Static", u"", kShown, 0, 35, 333, bodyHeight}};
}

// height is that of the whole page and bodyHeight that of the white panel alone; the calls below
// keep height = bodyHeight + 60, for the header and the button strip. Changing one without the
// other moves the panel's edge into the buttons or leaves a gap.
DialogTemplate page(int id, const char16_t *caption, int height, int bodyHeight,
                    std::vector<DialogControl> controls, int defaultAction) {
    DialogTemplate dialog;
    dialog.id = id;
    dialog.caption = caption;
    dialog.style = kPage;
    dialog.width = 333;
    dialog.height = height;
    dialog.controls = pageFrame(bodyHeight);
    // The frame goes in first and the page's own controls follow in the order given. On Windows
    // that order is also the Tab order, so moving an entry in a page's list changes keyboard
    // navigation even if its position on screen stays the same.
    dialog.controls.insert(dialog.controls.end(), controls.begin(), controls.end());
    dialog.defaultAction = defaultAction;
    return dialog;
}

// Built without page() because it is a smaller window with neither header nor body panel. Its rows
// keep a margin of 10 units on both sides: 10 + 230 + 10 = 250, the dialog's width.
DialogTemplate downloadPage() {
    DialogTemplate dialog;
    dialog.id = IDD_DOWNLOAD;
    dialog.caption = u"Downloading Orvik Installer";
    dialog.style = kPage;
    dialog.width = 250;
    dialog.height = 110;
    dialog.controls = {
        DialogControl{1001, u"Static", u"Downloading Installer", kShown, 10, 8, 230, 10},
        DialogControl{1008, u"Static", u"", kShown, 10, 22, 230, 10},
        DialogControl{1006, u"msctls_progress32", u"", kShown, 10, 36, 230, 10},
        DialogControl{1010, u"Static", u"Orvik runs the applications and games you use every day.", kShown,
                      10, 54, 230, 10},
        DialogControl{1011, u"Static", u"Keep it current for the newest features and security improvements.",
                      kShown, 10, 66, 230, 10},
        DialogControl{1014, u"SysLink", u"Visit us at <l>www.orvik.com</l>", kShown, 10, 86, 230, 10},
    };
    return dialog; // no default action: the page ends itself when its downloads end
}

DialogTemplate errorHelpPage() {
    DialogTemplate dialog;
    dialog.id = IDD_ERROR_HELP;
    dialog.caption = u"Error - Orvik Installer";
    dialog.style = kPage;
    dialog.width = 260;
    dialog.height = 100;
    // Retry carries IDOK, so a dialog result of IDOK asks for another attempt. The address is the
    // one registered as IDS_DOWNLOAD_HELP_URL in WizardPagesStrings.cpp; a change has to be made
    // in both places.
    dialog.controls = {
        DialogControl{204, u"Static", u"", kShown, 10, 10, 240, 40},
        DialogControl{205, u"Static", u"http://www.orvik.com/en/download/help/connection.xml", kShown, 10, 54,
                      240, 10},
        DialogControl{IDOK, u"Button", u"&Retry", kDefaultButton, 140, 78, 50, 14},
        DialogControl{IDCANCEL, u"Button", u"Cancel", kButton, 200, 78, 50, 14},
    };
    dialog.defaultAction = IDCANCEL; // unattended, a failed connection is not retried for ever
    return dialog;
}

// The default push button is the zero-sized IDC_WELCOME_HIDDEN_DEFAULT, not Install, so Enter
// pressed away from the buttons does not start an installation by accepting the license. An
// unattended run still continues, since the default action names IDOK directly. The check box at
// height 200 lies in the button strip, below the body's end at 195.
DialogTemplate welcomePage() {
    return page(
        IDD_WELCOME, u"Orvik Setup - Welcome", 220, 160,
        {
            DialogControl{1016, u"Static", u"", kShown, 12, 44, 300, 14},
            DialogControl{1017, u"Static", u"", kShown, 12, 62, 300, 40},
            DialogControl{IDC_WELCOME_COLLECT_LINK, u"SysLink",
                          u"<l>Click here</l> for more information on what we do collect.", kShown, 12, 120,
                          300, 10},
            DialogControl{IDC_WELCOME_LICENSE_LINK, u"SysLink",
                          u"Click Install to accept the <l>license agreement</l> and install Orvik now.",
                          kShown, 12, 134, 300, 10},
            DialogControl{1019, u"Static",
                          u"Note: No personal information is gathered as part of our install process.",
                          kShown, 12, 106, 300, 10},
            DialogControl{1025, u"Button", u"Change destination folder", kCheckBox, 12, 200, 150, 10},
            DialogControl{IDC_WELCOME_HIDDEN_DEFAULT, u"Button", u"Hide", kDefaultButton, 0, 0, 0, 0},
            DialogControl{IDOK, u"Button", u"&Install >", kButton, 210, 198, 55, 14},
            DialogControl{IDCANCEL, u"Button", u"Cancel", kButton, 270, 198, 55, 14},
        },
        IDOK);
}

// The three buttons share the column grid of the wizard pages: each is 55 units wide with a gap of
// 5, so they start at 150, 210 and 270.
DialogTemplate changeFolderPage() {
    return page(
        IDD_CHANGE_FOLDER, u"Orvik Setup - Destination Folder", 200, 140,
        {
            DialogControl{1031, u"Static", u"Destination Folder", kShown, 12, 44, 300, 14},
            DialogControl{1032, u"Static", u"Click \"Change\" to install Orvik to a different folder.",
                          kShown, 12, 64, 300, 10},
            DialogControl{1033, u"Static", u"Install to:", kShown, 12, 90, 60, 10},
            DialogControl{1034, u"Static", u"", kShown, 12, 102, 230, 10},
            DialogControl{1028, u"Button", u"&Change...", kButton, 260, 100, 60, 14},
            DialogControl{IDC_BACK, u"Button", u"< &Back", kButton, 150, 180, 55, 14},
            DialogControl{IDOK, u"Button", u"Next >", kDefaultButton, 210, 180, 55, 14},
            DialogControl{IDCANCEL, u"Button", u"Cancel", kButton, 270, 180, 55, 14},
        },
        IDOK);
}

// Two sets of controls share the top of this page: 3035 and 3051 have the same rectangle, and 3037
// and 3049 the same origin. All are visible in the template, so the code that shows the page has
// to hide the set it does not use. Close carries IDCANCEL, which makes that id the normal end of
// the page and its default action, not an abort.
DialogTemplate setupCompletePage() {
    return page(
        IDD_SETUP_COMPLETE, u"Orvik Setup - Complete", 230, 170,
        {
            DialogControl{3035, u"Static", u"", kPicture, 12, 44, 20, 20},
            DialogControl{3037, u"Static", u"You have successfully installed Orvik", kShown, 40, 46, 280, 14},
            DialogControl{3051, u"Static", u"", kPicture, 12, 44, 20, 20},
            DialogControl{3049, u"Static", u"", kShown, 40, 46, 280, 24},
            DialogControl{3052, u"Static", u"", kShown, 12, 70, 300, 10},
            DialogControl{3050, u"Static", u"", kShown, 12, 80, 300, 10},
            DialogControl{3038, u"Static",
                          u"You will be prompted when Orvik updates are available. Always install updates "
                          u"to get the latest performance and security improvements.",
                          kShown, 12, 84, 300, 20},
            DialogControl{3041, u"Static", u"More about update settings", kShown, 12, 106, 150, 10},
            DialogControl{3039, u"Static",
                          u"When you click close, your browser will be opened so you can verify that Orvik "
                          u"is working.",
                          kShown, 12, 122, 300, 20},
            DialogControl{3045, u"Static", u"The security level has been set to a minimum value of High.",
                          kShown, 12, 146, 240, 10},
            DialogControl{3046, u"Static", u"More information", kShown, 256, 146, 70, 10},
            DialogControl{3044, u"Button", u"Restart my browser now to complete the installation", kCheckBox,
                          12, 164, 300, 10},
            DialogControl{3043, u"Static", u"(Please save your work before clicking \"Close\")", kShown, 24,
                          176, 280, 10},
            DialogControl{IDC_BACK, u"Button", u"Back", kButton, 210, 208, 55, 14},
            DialogControl{IDCANCEL, u"Button", u"&Close", kDefaultButton, 270, 208, 55, 14},
        },
        IDCANCEL);
}

// IDCANCEL is the only button, so closing the page by button, by Escape or by an unattended run
// gives the same result.
DialogTemplate setupErrorPage() {
    return page(
        IDD_SETUP_ERROR, u"Orvik Setup - Incomplete", 180, 120,
        {
            DialogControl{3065, u"Static", u"", kPicture, 12, 44, 20, 20},
            DialogControl{3067, u"Static", u"Orvik update did not complete", kShown, 40, 46, 280, 14},
            DialogControl{3068, u"Static",
                          u"Please refer to the Orvik Help Center for troubleshooting information or contact "
                          u"your system administrator.",
                          kShown, 12, 70, 300, 20},
            DialogControl{3069, u"Static", u"Go to the Orvik Help Center", kShown, 12, 96, 150, 10},
            DialogControl{3071, u"Static", u"", kShown, 12, 112, 200, 10},
            DialogControl{IDCANCEL, u"Button", u"&Close", kDefaultButton, 270, 160, 55, 14},
        },
        IDCANCEL);
}

// There is no Back or Cancel here, but on Windows Escape and the title bar's close box still send
// IDCANCEL, so the page's code must expect that id besides IDOK.
DialogTemplate pluginPage() {
    return page(
        IDD_PLUGIN_DISABLED, u"Orvik Setup - Browser Plug-in Disabled", 160, 100,
        {
            DialogControl{5001, u"Static", u"Orvik content is disabled in web browsers", kShown, 12, 44, 300,
                          14},
            DialogControl{5002, u"Static",
                          u"To enable, select 'Enable Orvik content in the browser' on the Security tab of "
                          u"the Orvik Control Panel.",
                          kShown, 12, 66, 300, 20},
            DialogControl{IDOK, u"Button", u"Next >", kDefaultButton, 270, 140, 55, 14},
        },
        IDOK);
}

DialogTemplate restoreSecurityPage() {
    return page(
        IDD_RESTORE_SECURITY, u"Orvik Setup - Restore Security Prompts", 180, 120,
        {
            DialogControl{6002, u"Static", u"Restore Orvik security prompts", kShown, 12, 44, 300, 14},
            DialogControl{6003, u"Static",
                          u"Some Orvik security prompts have been hidden when you selected the         "
                          u"'Don't show this again' option.  You can improve the security of your personal "
                          u"information by restoring these prompts every 30 days.",
                          kShown, 12, 64, 300, 30},
            DialogControl{6001, u"Button", u"Restore Orvik security prompts", kCheckBox, 12, 100, 200, 10},
            DialogControl{6005, u"SysLink", u"<l>More information</l>", kShown, 12, 116, 300, 10},
            DialogControl{IDC_BACK, u"Button", u"Back", kButton, 210, 160, 55, 14},
            DialogControl{IDOK, u"Button", u"Next >", kDefaultButton, 270, 160, 55, 14},
        },
        IDOK);
}

// Without WS_CAPTION there is no title bar, hence no caption is set. The header picture is added
// by hand because pageFrame would also bring the body panel.
DialogTemplate retrySplash() {
    DialogTemplate dialog;
    dialog.id = IDD_RETRY_SPLASH;
    dialog.style = WS_POPUP | DS_CENTER;
    dialog.width = 333;
    dialog.height = 90;
    dialog.controls = {
        DialogControl{IDC_PAGE_HEADER, u"Static", u"", kPicture, 0, 0, 333, 35},
        DialogControl{2044, u"Static", u"Completing your Orvik update...", kShown, 12, 44, 300, 14},
        DialogControl{2045, u"Static",
                      u"Your last Orvik update was canceled because some Orvik files were in use.", kShown,
                      12, 64, 300, 10},
    };
    dialog.defaultAction = IDCANCEL; // Escape: a splash run modally by itself ends unattended
    return dialog;
}

DialogTemplate progressPage() {
    DialogTemplate dialog;
    dialog.id = IDD_SETUP_PROGRESS;
    dialog.caption = u"Orvik Setup - Progress";
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | DS_CENTER;
    dialog.width = 333;
    dialog.height = 200;
    // No button strip is needed, so the body fills the rest of the window: 35 + 165 = 200. Control
    // 4004 covers it down to 155, just above the status line at 160 and the progress bar at 174.
    dialog.controls = pageFrame(165);
    dialog.controls.push_back(DialogControl{4004, u"Static", u"", kShown, 0, 35, 333, 120});
    dialog.controls.push_back(
        DialogControl{4006, u"Static", u"Status:    Installing Orvik", kShown, 12, 160, 300, 10});
    dialog.controls.push_back(DialogControl{4005, u"msctls_progress32", u"", kShown, 12, 174, 309, 10});
    return dialog; // modeless, shown by the page itself; no default action
}

} // namespace

// A template left out of this list is registered in no language, because the translations are
// derived from these as well. The templates are built anew on each call, so a caller may change
// its copy.
std::vector<DialogTemplate> englishDialogTemplates() {
    return {downloadPage(),   errorHelpPage(), welcomePage(),         changeFolderPage(), setupCompletePage(),
            setupErrorPage(), pluginPage(),    restoreSecurityPage(), retrySplash(),      progressPage()};
}

namespace {

// The value is never read; the constant exists so that its initializer runs during static
// initialization. wpx::registerDialogTemplate must therefore work before main, whatever order the
// program's files are initialized in.
const bool kRegistered = [] {
    for (const DialogTemplate &dialog : englishDialogTemplates()) {
        wpx::registerDialogTemplate(0x0409, dialog);
        // Each language gets a full set of pages: a dialog without texts in the language's table
        // is registered with its English ones. Positions and sizes are those of the English
        // template, so a longer translation has to fit the same rectangle.
        for (const InstallerDialogTexts &language : installerDialogTexts())
            wpx::registerDialogTemplate(language.language, translatedDialog(dialog, language.texts));
    }
    return true;
}();

} // namespace
