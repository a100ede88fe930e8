/*
 * Checks a name once, when a FileName is built, and keeps it beside its UTF-16 form. Names are cut
 * at both separators into parts, and the part checks, the drive test and canonical all work on
 * those parts. canonical drops and resolves parts, puts the current folder in front when there is
 * no drive, and builds a second FileName from the result, which runs the checks again.
 */
#include "settings/FileName.h"

#include "WinWideFile.h"
#include "settings/SettingsException.h"
#include "settings/TextEncoding.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace settings_impl {

namespace {

// Longest accepted name, in bytes.
const size_t kMaxNameLength = 259;

// Characters no name part may hold: the control codes 0..31 and <>:"|?*/\.
const std::string kForbiddenCharacters = [] {
    std::string characters;
    for (char c = 0; c < 32; ++c)
        characters += c;
    characters += "<>:\"|?*/\\";
    return characters;
}();

// Device names, reserved only in exactly these spellings.
const std::array<std::string_view, 22> kReservedNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// Gives at least one part, even for an empty text, so front() on the result is valid. "C:/a//b/"
// gives "C:", "a", "", "b" and "".
std::vector<std::string> splitParts(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find_first_of("\\/", start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool isSkipped(const std::string &part) {
    return part.empty() || part == ".";
}

bool isValidPart(const std::string &part) {
    return std::find(kReservedNames.begin(), kReservedNames.end(), part) == kReservedNames.end() &&
           part.find_first_of(kForbiddenCharacters) == std::string::npos;
}

// Parts without empty ones and ".".
std::vector<std::string> meaningfulParts(const std::string &text) {
    std::vector<std::string> parts = splitParts(text);
    std::erase_if(parts, isSkipped);
    return parts;
}

// The current folder as the runtime library reports it, split into parts; it must have a drive.
std::vector<std::string> currentFolderParts() {
    char16_t folder[260];
    // The 260 units include the closing zero; a longer folder makes the call fail.
    if (_wgetcwd(folder, 260) == nullptr)
        throw settings::Exception(kInternalError);
    std::vector<std::string> parts = meaningfulParts(utf16ToUtf8(folder));
    // A network folder such as \\server\share begins with the part "server" and is refused here.
    if (parts.empty() || !isDrive(parts.front()))
        throw settings::Exception(kInternalError);
    return parts;
}

} // namespace

bool isDrive(const std::string &part) {
    const unsigned char letter = part.empty() ? 0 : static_cast<unsigned char>(part[0]);
    return part.size() == 2 && ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
           part[1] == ':';
}

FileName::FileName(const std::string &text) : text_(text) {
    if (!isValidUtf8(text))
        throw settings::Exception(kNameNotUtf8);
    // Counts UTF-8 bytes, not characters: 130 two-byte characters make 260 and are refused.
    if (text.size() > kMaxNameLength)
        throw settings::Exception(kNameTooLong);
    if (text.empty())
        throw settings::Exception(kInvalidName);
    const std::vector<std::string> all = parts();
    for (size_t i = 0; i < all.size(); ++i) {
        // A drive is accepted only as the very first part; elsewhere its colon is a forbidden
        // character, so "/C:/a" is refused.
        if (isSkipped(all[i]) || (i == 0 && isDrive(all[i])))
            continue;
        if (!isValidPart(all[i]))
            throw settings::Exception(kInvalidName);
    }
    wideText_ = utf8ToUtf16(text);
}

std::vector<std::string> FileName::parts() const {
    return splitParts(text_);
}

bool FileName::isAbsolute() const {
    return isDrive(parts().front());
}

FileName FileName::canonical() const {
    if (canonical_)
        return *this;
    std::vector<std::string> parts = meaningfulParts(text_);
    // A leading separator does not mean the root of a drive: "/a" loses its empty part and goes
    // below the current folder, just like "a".
    if (parts.empty() || !isDrive(parts.front())) {
        std::vector<std::string> folder = currentFolderParts();
        parts.insert(parts.begin(), folder.begin(), folder.end());
    }
    // "C:/a/./b/../c" arrives here as C:, a, b, .., c; the ".." takes b away again and "C:/a/c" is
    // left.
    std::vector<std::string> resolved;
    for (std::string &part : parts) {
        if (part != "..") {
            resolved.push_back(std::move(part));
            continue;
        }
        if (resolved.size() < 2) // nothing but the drive before it
            throw settings::Exception(kInvalidName);
        resolved.pop_back();
    }
    std::string joined;
    for (const std::string &part : resolved)
        joined += (joined.empty() ? "" : "/") + part;
    // The joined name is checked anew, so a short relative name can still fail with kNameTooLong
    // once the folder stands in front.
    FileName result(joined);
    result.canonical_ = true;
    return result;
}

std::string systemSettingsFilePath() {
    char16_t folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        throw settings::Exception(kInternalError);
    return utf16ToUtf8(std::u16string(folder) + u"\\Quorvane\\Orvik\\orvik.settings.cfg");
}

} // namespace settings_impl
