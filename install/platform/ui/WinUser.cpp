#include "WinUser.h"

#include "WinCodePage.h"
#include "WinDisplay.h"
#include "WinError.h"
#include "WinLocale.h"
#include "WinUiScript.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// The buttons of a box type, the first being the answer when the script has none.
std::vector<int> buttonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

struct StringTables {
    std::mutex lock;
    std::map<WORD, std::map<UINT, std::u16string>> byLanguage;
};

StringTables &stringTables() {
    static StringTables tables;
    return tables;
}

// The string in the user's UI language, a language of the same neutral parent, US English, or any.
bool findString(UINT id, std::u16string &out) {
    StringTables &tables = stringTables();
    std::lock_guard<std::mutex> guard(tables.lock);
    const WORD user = GetUserDefaultUILanguage();
    const LANGID family = wpx::neutralLanguage(user);
    auto lookup = [&](auto accepts) {
        for (const auto &[language, strings] : tables.byLanguage) {
            if (!accepts(language))
                continue;
            if (const auto it = strings.find(id); it != strings.end()) {
                out = it->second;
                return true;
            }
        }
        return false;
    };
    return lookup([&](WORD language) { return language == user; }) ||
           lookup([&](WORD language) { return wpx::neutralLanguage(language) == family; }) ||
           lookup([](WORD language) { return language == 0x0409; }) || lookup([](WORD) { return true; });
}

// The key a person types for a box button, and its label, in the user's UI language.
std::pair<std::string, std::string> keyOfButton(int button) {
    const wpx::ButtonText text = wpx::boxButtonText(button);
    return {text.key, text.label};
}

// The box as a person sees it: Return presses the default button; the close command answers Cancel,
// or OK on a box with that one button, and is greyed on the others.
wpx::UiScreen boxScreen(const wpx::UiRecord &box, const std::vector<int> &buttons) {
    wpx::UiScreen screen;
    screen.caption = box.caption;
    screen.text = box.text;
    for (int button : buttons) {
        const auto [key, label] = keyOfButton(button);
        screen.choices.push_back({key, label, wpx::uiAnswerName(button)});
    }
    const size_t defaultIndex = (box.type >> 8) & 0xF;
    const int defaultButton = buttons[defaultIndex < buttons.size() ? defaultIndex : 0];
    screen.returnAction = wpx::uiAnswerName(defaultButton);
    screen.returnLabel = keyOfButton(defaultButton).second;
    int closeButton = 0;
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        closeButton = IDCANCEL;
    else if (buttons == std::vector<int>{IDOK})
        closeButton = IDOK;
    if (closeButton != 0) {
        screen.closeAction = wpx::uiAnswerName(closeButton);
        screen.closeLabel = keyOfButton(closeButton).second;
    }
    screen.escapeAction = screen.closeAction; // Escape answers as the close command, or not at all
    return screen;
}

} // namespace

int MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    wpx::UiRecord record;
    record.kind = "MessageBox";
    record.caption = lpCaption != nullptr ? lpCaption : "Error";
    record.text = lpText != nullptr ? lpText : "";
    record.type = uType;
    const std::vector<int> buttons = buttonsOf(uType);
    record.answer = buttons.front();
    wpx::UiRequest request;
    request.wait = true;
    request.screen = [&] { return boxScreen(record, buttons); };
    request.unattended = wpx::uiAnswerName(buttons.front());
    // The box is recorded with its answer: one of its buttons, else the first.
    request.played = [&](const std::string &chosen) {
        const int answer = wpx::uiAnswerOf(chosen);
        for (int button : buttons)
            if (button == answer)
                record.answer = answer;
        return record;
    };
    wpx::display().next(request);
    return record.answer;
}

int LoadStringW(HINSTANCE, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (lpBuffer == nullptr || cchBufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string text;
    if (!findString(uID, text)) {
        lpBuffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    const size_t count = std::min(text.size(), static_cast<size_t>(cchBufferMax) - 1);
    text.copy(lpBuffer, count);
    lpBuffer[count] = 0;
    return static_cast<int>(count);
}

int LoadStringA(HINSTANCE, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (lpBuffer == nullptr || cchBufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string text;
    if (!findString(uID, text)) {
        lpBuffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // Converted character by character so a cut falls between characters.
    std::string ansi;
    for (size_t i = 0; i < text.size();) {
        const size_t length = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
        char bytes[8];
        const int size = WideCharToMultiByte(CP_ACP, 0, text.data() + i, static_cast<int>(length), bytes,
                                             sizeof bytes, nullptr, nullptr);
        if (size <= 0 || ansi.size() + static_cast<size_t>(size) > static_cast<size_t>(cchBufferMax) - 1)
            break;
        ansi.append(bytes, static_cast<size_t>(size));
        i += length;
    }
    ansi.copy(lpBuffer, ansi.size());
    lpBuffer[ansi.size()] = 0;
    return static_cast<int>(ansi.size());
}

namespace wpx {

void registerStringTable(WORD language, const std::map<UINT, std::u16string> &strings) {
    StringTables &tables = stringTables();
    std::lock_guard<std::mutex> guard(tables.lock);
    for (const auto &[id, text] : strings)
        tables.byLanguage[language][id] = text;
}

} // namespace wpx
