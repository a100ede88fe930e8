/*
 * Builds dialog fonts and turns marked control text into a link. createUiFont takes its face from
 * the system country and Windows class, and its height from the screen's resolution.
 * linkifyControlText works on UTF-16 throughout: it reads the control's text, cuts it at the two
 * markers, puts an anchor in their place and writes it back. When centring is asked for, it then
 * measures the plain text in the control's own font and resizes the control to fit. No state is
 * kept between calls.
 */
#include "common/AllUtilsATL.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"

#include <cstring>
#include <string>

namespace {

std::string systemCountry() {
    char country[2048] = "";
    if (!GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGCOUNTRY, country, sizeof country))
        country[0] = '\0';
    return country;
}

const char *uiFontFace() {
    std::string country = systemCountry();
    auto is = [&](const char *name) { return tstrings::equals(country, name, 1); };
    if (is("Japan"))
        return "MS UI Gothic";
    // The excluded countries fall through to the last face, as does a Windows class below 2. The
    // results are literals, so the pointer outlives the local country string.
    if (SysInfo::getWindowsVersionClass() >= 2 && !is("Korea") && !is("China") && !is("Taiwan"))
        return "Segoe UI";
    return "Meridane Sans";
}

int screenPixelsPerInchY() {
    HDC screen = GetDC(nullptr);
    int pixels = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// UTF-8 text as UTF-16; what is not well-formed becomes the replacement character, so a bad URL
// cannot make the caller throw.
std::u16string fromUtf8(const char *text) {
    // The length -1 makes the count include the final zero: 0 is a failure, 1 an empty text, and
    // "abc" gives 4, which the resize below cuts to 3.
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return std::u16string();
    std::u16string wide(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

std::u16string windowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    // The extra unit is for the final zero. The resize then trusts the count actually copied,
    // because the reported length may be larger than the text.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

// The text's size in the control's font.
RECT measureText(HWND window, const std::u16string &text) {
    RECT size{0, 0, 0, 0};
    HDC dc = GetDC(window);
    if (!dc)
        return size;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0));
    // A fresh device context holds the default font, so without this the size would be that of
    // another face.
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    DrawTextW(dc, text.c_str(), -1, &size, DT_CALCRECT | DT_SINGLELINE);
    if (previous)
        SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return size;
}

void centreInParent(HWND window, const RECT &textSize) {
    RECT client;
    if (!GetClientRect(window, &client) || textSize.right >= client.right)
        return;
    HWND parent = GetParent(window);
    RECT parentClient, placed;
    if (!parent || !GetClientRect(parent, &parentClient) || !GetWindowRect(window, &placed))
        return;
    // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
    // parent's. Only x changes: a text 100 wide in a parent 400 wide goes to (400 - 100) / 2 =
    // 150.
    POINT topLeft{placed.left, placed.top};
    ScreenToClient(parent, &topLeft);
    int x = (parentClient.right - textSize.right) / 2;
    SetWindowPos(window, nullptr, x, topLeft.y, textSize.right, textSize.bottom, SWP_NOZORDER);
}

} // namespace

HFONT createUiFont(int pointSize, bool bold, bool underline) {
    LOGFONTA font;
    std::memset(&font, 0, sizeof font);
    // A negative height asks for the character height rather than the cell height. 9 points at 96
    // pixels per inch give -(9 * 96 / 72) = -12.
    font.lfHeight = -MulDiv(pointSize, screenPixelsPerInchY(), 72);
    font.lfWeight = bold ? FW_BOLD : FW_MEDIUM;
    font.lfUnderline = underline ? 1 : 0;
    std::strncpy(font.lfFaceName, uiFontFace(), LF_FACESIZE - 1);
    return CreateFontIndirectA(&font);
}

int linkifyControlText(HWND window, const char *url, int centre) {
    static const std::u16string openMarker = u"<l>";
    static const std::u16string closeMarker = u"</l>";
    if (!window || !url)
        return 0;
    std::u16string text = windowText(window);
    size_t open = text.find(openMarker);
    size_t close = text.find(closeMarker);
    // The closing marker must start at or after the end of the opening one, or the label's length
    // below would wrap around.
    if (open == std::u16string::npos || close == std::u16string::npos || close < open + openMarker.size())
        return 0;
    std::u16string before = text.substr(0, open);
    std::u16string label = text.substr(open + openMarker.size(), close - open - openMarker.size());
    std::u16string after = text.substr(close + closeMarker.size());
    std::u16string link = before + u"<A HREF=\"" + fromUtf8(url) + u"\">" + label + u"</A>" + after;
    SetWindowTextW(window, link.c_str());
    if (centre == 1)
        centreInParent(window, measureText(window, before + label + after));
    return 1;
}
