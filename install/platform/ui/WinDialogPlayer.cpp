#include "WinDialog.h"
#include "WinDisplay.h"
#include "WinMachineUtil.h"
#include "WinMenu.h"
#include "WinTime.h"
#include "WinUser.h"
#include "WinUtf.h"
#include "private/WinDialogInternal.h"
#include "private/WinWindowInternal.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace wpx::win::dialog {

namespace {

// The URL of link n of a SysLink's text (<A HREF="...">), empty when it has none.
std::u16string linkUrl(const std::u16string &text, int index) {
    const std::u16string folded = wpx::asciiLower(text);
    size_t at = 0;
    for (int n = 0;; ++n) {
        at = folded.find(u"<a", at);
        if (at == std::u16string::npos)
            return u"";
        size_t close = folded.find(u'>', at);
        if (close == std::u16string::npos)
            return u"";
        if (n == index) {
            size_t href = folded.find(u"href=\"", at);
            if (href == std::u16string::npos || href > close)
                return u"";
            size_t start = href + 6;
            size_t end = text.find(u'"', start);
            return end == std::u16string::npos ? u"" : text.substr(start, end - start);
        }
        at = close;
    }
}

// A user's click on a control of the dialog; false when the control cannot be clicked.
bool clickControl(HWND hDlg, int id) {
    HWND control = GetDlgItem(hDlg, id);
    if (!control) {
        if (id != IDCANCEL)
            return false;
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); // Escape
        return true;
    }
    if (!IsWindowVisible(control) || !IsWindowEnabled(control))
        return false;
    std::u16string className = wpx::win::classNameOf(control);
    if (className == u"button") {
        SendMessageW(control, BM_CLICK, 0, 0);
        return true;
    }
    // A static tells its dialog of a click only with SS_NOTIFY.
    if (className != u"static" || !(GetWindowLongPtrW(control, GWL_STYLE) & SS_NOTIFY))
        return false;
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, STN_CLICKED), reinterpret_cast<LPARAM>(control));
    return true;
}

bool clickLink(HWND hDlg, int id, int index, UINT code = NM_CLICK) {
    HWND control = GetDlgItem(hDlg, id);
    if (!control || !IsWindowVisible(control) || !IsWindowEnabled(control))
        return false;
    NMLINK link{};
    link.hdr = NMHDR{control, static_cast<UINT_PTR>(id), code};
    link.item.mask = LIF_ITEMINDEX | LIF_URL;
    link.item.iLink = index;
    std::u16string url = linkUrl(windowText(control), index).substr(0, L_MAX_URL_LENGTH - 1);
    std::copy(url.begin(), url.end(), link.item.szUrl);
    SendMessageW(hDlg, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&link));
    return true;
}

// A control's text as a person reads it: accelerator marks dropped ("&&" is a plain "&").
std::string plainText(const std::u16string &text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return utf8(out);
}

// The accelerator of a control's text (the letter after a single '&'), lower case; 0 when none.
char accelerator(const std::u16string &text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        const char16_t next = text[i + 1];
        if (next == u'&') {
            ++i;
            continue;
        }
        if (next < 0x80 && std::isalnum(static_cast<int>(next)))
            return wpx::asciiLower(static_cast<char>(next));
        return 0;
    }
    return 0;
}

// A link control's text with its links marked as _text_, and the texts of its links.
std::string markedLinks(const std::u16string &text, std::vector<std::string> &links) {
    std::string plain = utf8(text), out;
    size_t linkStart = std::string::npos;
    for (size_t i = 0; i < plain.size();) {
        if (plain[i] == '<') {
            const size_t close = plain.find('>', i);
            const std::string tag =
                wpx::asciiLower(plain.substr(i, close == std::string::npos ? 0 : close - i + 1));
            if (tag == "<l>" || (tag.rfind("<a", 0) == 0 && (tag.size() == 3 || tag[2] == ' '))) {
                out += '_';
                linkStart = out.size();
                i = close + 1;
                continue;
            }
            if ((tag == "</a>" || tag == "</l>") && linkStart != std::string::npos) {
                links.push_back(out.substr(linkStart));
                out += '_';
                linkStart = std::string::npos;
                i = close + 1;
                continue;
            }
        }
        out += plain[i++];
    }
    return out;
}

} // namespace

// Plays one scripted line into the dialog; false for a line it cannot act on. A "wait" line sets
// waitUntilNs, the machine time before which the dialog takes no further line.
bool playLine(HWND hDlg, int64_t &waitUntilNs, const std::string &line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    int id = 0;
    if (verb == "click" && in >> id)
        return clickControl(hDlg, id);
    if (verb == "check") {
        int wanted = 0;
        if (!(in >> id >> wanted))
            return false;
        HWND control = GetDlgItem(hDlg, id);
        if (!control || !isCheckBox(control))
            return false;
        if ((SendMessageW(control, BM_GETCHECK, 0, 0) != 0) == (wanted != 0))
            return true;
        return clickControl(hDlg, id);
    }
    if (verb == "text" && in >> id) {
        HWND control = GetDlgItem(hDlg, id);
        if (!control || !IsWindowEnabled(control))
            return false;
        std::string text;
        std::getline(in >> std::ws, text);
        std::u16string wide = wpx::utf8ToUtf16Lenient(text);
        SetWindowTextW(control, wide.c_str());
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(control));
        return true;
    }
    if (verb == "link" && in >> id) {
        int index = 0;
        in >> index;
        return clickLink(hDlg, id, index);
    }
    if (verb == "key") {
        std::string key;
        in >> key;
        if (key != "return" && key != "escape")
            return false;
        HWND focus = GetFocus();
        // Return on a focused link opens it.
        if (key == "return" && focus && IsChild(hDlg, focus) && wpx::win::classNameOf(focus) == u"syslink")
            return clickLink(hDlg, GetDlgCtrlID(focus), 0, NM_RETURN);
        MSG msg{focus && (focus == hDlg || IsChild(hDlg, focus)) ? focus : hDlg,
                WM_KEYDOWN,
                static_cast<WPARAM>(key == "return" ? VK_RETURN : VK_ESCAPE),
                0,
                GetTickCount(),
                {0, 0}};
        return IsDialogMessageW(hDlg, &msg) != FALSE;
    }
    if (verb == "focus" && in >> id) {
        HWND control = GetDlgItem(hDlg, id);
        if (!control || !IsWindowVisible(control) || !IsWindowEnabled(control))
            return false;
        SetFocus(control);
        return true;
    }
    if (verb == "close") {
        HMENU menu = GetSystemMenu(hDlg, FALSE);
        if (!wpx::menuItemEnabled(menu, SC_CLOSE))
            return false;
        SendMessageW(hDlg, WM_CLOSE, 0, 0);
        return true;
    }
    if (verb == "wait") {
        long ms = -1;
        if (!(in >> ms) || ms < 0)
            return false;
        waitUntilNs = wpx::machineNanoseconds() + static_cast<int64_t>(ms) * 1000000;
        return true;
    }
    return false;
}

// The dialog as a person sees it: its caption, the texts of its visible controls, and what they can
// use: buttons by their accelerators (else numbers), check boxes, edit fields, links and clickable
// texts by numbers. Return presses the default button; the close command is the title bar's.
wpx::UiScreen dialogScreen(HWND hDlg) {
    wpx::UiScreen screen;
    screen.caption = utf8(windowText(hDlg));
    std::string usedKeys;
    std::vector<std::pair<char, wpx::UiChoice>> choices; // accelerator (or 0), choice
    auto addText = [&](const std::string &line) {
        if (!line.empty())
            screen.text += (screen.text.empty() ? "" : "\n") + line;
    };
    for (HWND control : wpx::win::childrenOf(hDlg)) {
        RECT area{};
        GetWindowRect(control, &area);
        if (!IsWindowVisible(control) || area.right <= area.left || area.bottom <= area.top)
            continue; // a control of no size is there for its keyboard role only
        const std::string id = std::to_string(GetDlgCtrlID(control));
        const std::u16string text = windowText(control);
        const std::u16string className = wpx::win::classNameOf(control);
        const bool enabled = IsWindowEnabled(control);
        const bool groupBox = className == u"button" && buttonType(control) == BS_GROUPBOX;
        if (className == u"msctls_progress32") {
            addText("[progress " + std::to_string(progressPercent(control)) + "%]");
        } else if (className == u"button" && !groupBox) {
            if (!enabled)
                continue;
            if (isCheckBox(control)) {
                const bool ticked = checkOf(control) != 0;
                choices.push_back({0,
                                   {"", std::string(ticked ? "[x] " : "[ ] ") + plainText(text),
                                    "check " + id + (ticked ? " 0" : " 1")}});
            } else {
                const char key = accelerator(text);
                choices.push_back({key, {"", plainText(text), "click " + id}});
            }
        } else if (className == u"edit") {
            if (enabled)
                choices.push_back(
                    {0, {"", wpx::fillText(wpx::displayTexts().edit, {utf8(text)}), "text " + id, true}});
            else
                addText(utf8(text));
        } else if (className == u"syslink") {
            std::vector<std::string> links;
            addText(markedLinks(text, links));
            for (size_t n = 0; enabled && n < links.size(); ++n)
                choices.push_back({0,
                                   {"", wpx::fillText(wpx::displayTexts().link, {links[n]}),
                                    "link " + id + " " + std::to_string(n)}});
        } else {
            addText(plainText(text));
            if (enabled && className == u"static" && (GetWindowLongPtrW(control, GWL_STYLE) & SS_NOTIFY) &&
                !text.empty())
                choices.push_back(
                    {0, {"", wpx::fillText(wpx::displayTexts().click, {plainText(text)}), "click " + id}});
        }
    }
    for (auto &[key, choice] : choices)
        if (key != 0 && usedKeys.find(key) == std::string::npos) {
            choice.key = std::string(1, key);
            usedKeys += key;
        }
    int number = 0;
    for (auto &[key, choice] : choices) {
        if (choice.key.empty())
            choice.key = std::to_string(++number);
        screen.choices.push_back(choice);
    }
    // Return presses the default button; it is offered only when that button can be seen and used
    // (a page may make a hidden button its default, so that Return does nothing).
    const LRESULT defaultId = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
    const int returnId = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : IDOK;
    if (HWND button = GetDlgItem(hDlg, returnId); button && wpx::win::classNameOf(button) == u"button" &&
                                                  IsWindowVisible(button) && IsWindowEnabled(button)) {
        RECT area{};
        GetWindowRect(button, &area);
        if (area.right > area.left && area.bottom > area.top) {
            screen.returnAction = "key return";
            screen.returnLabel = plainText(windowText(button));
        }
    }
    if (wpx::menuItemEnabled(GetSystemMenu(hDlg, FALSE), SC_CLOSE)) {
        screen.closeAction = "close";
        screen.closeLabel = wpx::displayTexts().closeWindow;
    }
    screen.escapeAction = "key escape"; // the dialog's own Escape key: its Cancel
    return screen;
}

} // namespace wpx::win::dialog
