// SIDs, the process token and descriptor strings, modelled as far as the installer uses them.
#include "WinSecurity.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinHandle.h"
#include "WinMachine.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Models SIDs, a token that knows only its user, and security descriptors reduced to POSIX
// permission bits. A caller can go from the process token to the user's SID, from there to the
// domain's SID and the domain users group, turn these into text and put that text into a
// descriptor string. The string is parsed into a mode, which descriptorMode later reads back. SIDs
// are worked on as SidParts inside and take the Windows byte layout only in callers' buffers. The
// user's SID comes from the machine's profile, with the constant here as fallback.
const char *const kDefaultUserSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
const uint32_t kDescriptorMagic = 0x44535057; // "WPSD"

// A SID in parts: the identifier authority and the sub-authorities.
struct SidParts {
    uint64_t authority = 0;
    std::vector<uint32_t> subAuthorities;
};

// Windows layout: revision 1, sub-authority count, 6-byte big-endian authority, little-endian
// 32-bit sub-authorities.
std::vector<BYTE> encodeSid(const SidParts &sid) {
    // A SID takes 8 + 4 × count bytes. S-1-5-32-544 becomes 01 02, 00 00 00 00 00 05, 20 00 00 00,
    // 20 02 00 00: 16 bytes.
    std::vector<BYTE> bytes = {1, static_cast<BYTE>(sid.subAuthorities.size())};
    for (int shift = 40; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<BYTE>(sid.authority >> shift));
    for (uint32_t sub : sid.subAuthorities)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<BYTE>(sub >> shift));
    return bytes;
}

// Reverse of encodeSid. The pointer carries no length, so the count byte alone decides how far is
// read, at most 8 + 4 × 15 = 68 bytes; the caller must pass a complete SID.
bool decodeSid(PSID pointer, SidParts &sid) {
    if (pointer == nullptr)
        return false;
    const BYTE *bytes = static_cast<const BYTE *>(pointer);
    if (bytes[0] != 1 || bytes[1] > 15)
        return false;
    sid = {};
    for (int i = 0; i < 6; ++i)
        sid.authority = (sid.authority << 8) | bytes[2 + i];
    for (int n = 0; n < bytes[1]; ++n) {
        uint32_t sub = 0;
        for (int i = 3; i >= 0; --i)
            sub = (sub << 8) | bytes[8 + 4 * n + i];
        sid.subAuthorities.push_back(sub);
    }
    return true;
}

// Reads the decimal form: "S-1-5-32-544" gives the numbers 5, 32 and 544, the first being the
// authority. On failure `sid` may be partly changed.
bool parseSidText(const std::string &text, SidParts &sid) {
    if (text.rfind("S-1-", 0) != 0)
        return false;
    std::vector<uint64_t> numbers;
    size_t pos = 4;
    // The bound includes the end of the text, so a trailing "-" yields an empty piece and is
    // refused instead of ignored.
    while (pos <= text.size()) {
        const size_t end = text.find('-', pos);
        const std::string piece = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // At most 12 digits also keeps std::stoull from overflowing and throwing.
        if (piece.empty() || piece.size() > 12 || piece.find_first_not_of("0123456789") != std::string::npos)
            return false;
        numbers.push_back(std::stoull(piece));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    // Sixteen numbers are the authority and the 15 sub-authorities that decodeSid accepts as well.
    if (numbers.empty() || numbers.size() > 16 || numbers[0] >= (uint64_t{1} << 48))
        return false;
    sid.authority = numbers[0];
    // The caller's object may hold values already, for instance from a parse that failed halfway,
    // as in userSid.
    sid.subAuthorities.clear();
    for (size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] > 0xFFFFFFFFu)
            return false;
        sid.subAuthorities.push_back(static_cast<uint32_t>(numbers[i]));
    }
    return true;
}

std::string sidText(const SidParts &sid) {
    std::string text = "S-1-";
    text += std::to_string(sid.authority);
    for (uint32_t sub : sid.subAuthorities) {
        text += '-';
        text += std::to_string(sub);
    }
    return text;
}

SidParts userSid() {
    SidParts sid;
    // A profile value that does not parse is silently replaced by the default, so there is always
    // a usable user.
    if (!parseSidText(wpx::profileValue("UserSid", kDefaultUserSid), sid))
        parseSidText(kDefaultUserSid, sid);
    return sid;
}

// An account's SID is S-1-5-21, three numbers of its domain and the account's own number, which
// makes five sub-authorities.
bool isAccountSid(const SidParts &sid) {
    return sid.authority == 5 && sid.subAuthorities.size() == 5 && sid.subAuthorities[0] == 21;
}

using wpx::failWith;

// Copies a SID into a caller's buffer, or reports the size it needs.
BOOL putSid(const SidParts &sid, PSID out, DWORD *size) {
    const std::vector<BYTE> bytes = encodeSid(sid);
    if (size == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    // The usual two-call pattern: a null or short buffer fails but leaves the needed size in
    // `size`. A domain SID with its four sub-authorities needs 24 bytes.
    if (out == nullptr || *size < bytes.size()) {
        *size = static_cast<DWORD>(bytes.size());
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(out, bytes.data(), bytes.size());
    *size = static_cast<DWORD>(bytes.size());
    return TRUE;
}

// The object behind a token handle. It takes the user's SID when the token is opened, so later
// calls on the handle report the same user and length.
class TokenObject : public wpx::KernelObject {
public:
    SidParts user = userSid();
};

// Which class of POSIX permissions an entry's SID stands for: 6 owner, 3 group, 0 other.
bool modeShift(const std::string &sid, int &shift) {
    SidParts parts;
    // The two-letter names of descriptor strings: administrators, the system, the built-in users
    // and everyone. Administrators and the system share the owner's class with the user, as a mode
    // has no separate place for them.
    if (sid == "BA" || sid == "SY") {
        shift = 6;
    } else if (sid == "BU") {
        shift = 3;
    } else if (sid == "WD") {
        shift = 0;
    } else if (parseSidText(sid, parts)) {
        const SidParts user = userSid();
        // The user is compared in rewritten form, so leading zeros in the text do not matter. This
        // test precedes the one for groups and so wins when both would match.
        if (sidText(parts) == sidText(user) || sid == "S-1-5-32-544" || sid == "S-1-5-18")
            shift = 6;
        else if (sid == "S-1-5-32-545" ||
                 (!parts.subAuthorities.empty() && parts.subAuthorities.back() == 513))
            shift = 3;
        else if (sid == "S-1-1-0")
            shift = 0;
        else
            return false;
    } else {
        return false;
    }
    return true;
}

// Gives the bits of one class: full access is 6, read 4 and write 2. No right yields the execute
// bit, and any other right makes the whole descriptor fail instead of being dropped.
bool rightsBits(const std::string &rights, unsigned &bits) {
    if (rights == "FA" || rights == "GA")
        bits = 06;
    else if (rights == "FR" || rights == "GR")
        bits = 04;
    else if (rights == "FW" || rights == "GW")
        bits = 02;
    else
        return false;
    return true;
}

// "D:" followed by "(A;;rights;;;sid)" entries.
bool parseDescriptor(const std::string &text, unsigned &mode) {
    // "D:(A;;FA;;;SY)(A;;FR;;;WD)" gives 6 << 6 and 4 << 0, together 0604. "D:" without entries is
    // valid and gives 0, no access for anyone.
    if (text.rfind("D:", 0) != 0)
        return false;
    mode = 0;
    size_t pos = 2;
    while (pos < text.size()) {
        if (text[pos] != '(')
            return false;
        const size_t end = text.find(')', pos);
        if (end == std::string::npos)
            return false;
        std::vector<std::string> fields;
        size_t start = pos + 1;
        while (true) {
            const size_t semicolon = text.find(';', start);
            // The search is not bounded by the entry, so a semicolon beyond the closing
            // parenthesis belongs to the next one and ends this entry's last field.
            if (semicolon == std::string::npos || semicolon > end) {
                fields.push_back(text.substr(start, end - start));
                break;
            }
            fields.push_back(text.substr(start, semicolon - start));
            start = semicolon + 1;
        }
        unsigned bits = 0;
        int shift = 0;
        // Only plain allow entries are accepted; deny entries, inheritance flags and object
        // identifiers have no counterpart in a mode and are refused.
        if (fields.size() != 6 || fields[0] != "A" || !fields[1].empty() || !fields[3].empty() ||
            !fields[4].empty() || !rightsBits(fields[2], bits) || !modeShift(fields[5], shift))
            return false;
        // Entries add up: several SIDs of the same class join their rights, so a later entry can
        // never take any away.
        mode |= bits << shift;
        pos = end + 1;
    }
    return true;
}

// What a PSECURITY_DESCRIPTOR from the conversion below points to. The mark comes first so that
// descriptorMode can tell it from other data before using the mode.
struct Descriptor {
    uint32_t magic;
    uint32_t mode;
};

} // namespace

// Opens a token for the calling process only, named by the GetCurrentProcess value; the requested
// access is ignored.
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD, HANDLE *TokenHandle) {
    if (TokenHandle == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    if (ProcessHandle != GetCurrentProcess())
        return failWith(ERROR_INVALID_HANDLE);
    *TokenHandle = wpx::newHandle(std::make_shared<TokenObject>());
    return TRUE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                         LPVOID TokenInformation, DWORD TokenInformationLength, LPDWORD ReturnLength) {
    const auto token = wpx::handleObject<TokenObject>(TokenHandle);
    if (!token)
        return failWith(ERROR_INVALID_HANDLE);
    if (TokenInformationClass != TokenUser || ReturnLength == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    const std::vector<BYTE> sid = encodeSid(token->user);
    // The structure and the SID it points to share the caller's buffer. The default user's SID
    // takes 28 bytes on top of TOKEN_USER. The length is reported before the buffer is checked, so
    // a first call with no buffer learns it.
    const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + sid.size());
    *ReturnLength = needed;
    if (TokenInformation == nullptr || TokenInformationLength < needed)
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    auto *user = static_cast<TOKEN_USER *>(TokenInformation);
    BYTE *sidBytes = static_cast<BYTE *>(TokenInformation) + sizeof(TOKEN_USER);
    std::memcpy(sidBytes, sid.data(), sid.size());
    // Points into the same buffer, so the SID is valid only while that buffer lives and stays in
    // place.
    user->User.Sid = sidBytes;
    user->User.Attributes = 0;
    return TRUE;
}

BOOL GetWindowsAccountDomainSid(PSID pSid, PSID pDomainSid, DWORD *cbDomainSid) {
    SidParts sid;
    if (!decodeSid(pSid, sid) || !isAccountSid(sid))
        return failWith(ERROR_INVALID_PARAMETER);
    // Dropping the account's own number leaves the domain: S-1-5-21-a-b-c-1001 becomes
    // S-1-5-21-a-b-c.
    sid.subAuthorities.pop_back();
    return putSid(sid, pDomainSid, cbDomainSid);
}

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID DomainSid, PSID pSid, DWORD *cbSid) {
    SidParts sid;
    switch (WellKnownSidType) {
    case WinWorldSid:
        sid = {1, {0}};
        break;
    case WinLocalSystemSid:
        sid = {5, {18}};
        break;
    case WinBuiltinAdministratorsSid:
        sid = {5, {32, 544}};
        break;
    case WinBuiltinUsersSid:
        sid = {5, {32, 545}};
        break;
    case WinAccountDomainUsersSid:
        // DomainSid is read for this type alone, and must have the form GetWindowsAccountDomainSid
        // gives: 21 and the domain's three numbers. A full account SID is refused for its fifth
        // number.
        if (!decodeSid(DomainSid, sid) || sid.authority != 5 || sid.subAuthorities.size() != 4 ||
            sid.subAuthorities[0] != 21)
            return failWith(ERROR_INVALID_PARAMETER);
        sid.subAuthorities.push_back(513);
        break;
    default:
        return failWith(ERROR_INVALID_PARAMETER);
    }
    return putSid(sid, pSid, cbSid);
}

BOOL ConvertSidToStringSidW(PSID Sid, LPWSTR *StringSid) {
    SidParts sid;
    if (StringSid == nullptr || !decodeSid(Sid, sid))
        return failWith(ERROR_INVALID_PARAMETER);
    const std::u16string text = wpx::utf8ToUtf16Lenient(sidText(sid));
    // The caller owns the text and releases it with LocalFree. The extra character is the
    // terminating zero, which the copy takes along.
    auto *buffer = static_cast<char16_t *>(LocalAlloc(LPTR, (text.size() + 1) * sizeof(char16_t)));
    if (buffer == nullptr)
        return failWith(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    *StringSid = buffer;
    return TRUE;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                          DWORD StringSDRevision,
                                                          PSECURITY_DESCRIPTOR *SecurityDescriptor,
                                                          ULONG *SecurityDescriptorSize) {
    if (StringSecurityDescriptor == nullptr || SecurityDescriptor == nullptr ||
        StringSDRevision != SDDL_REVISION_1)
        return failWith(ERROR_INVALID_PARAMETER);
    unsigned mode = 0;
    // Parsed before anything is allocated, so refused text leaves no memory behind and the outputs
    // untouched.
    if (!parseDescriptor(wpx::utf16ToUtf8Lenient(StringSecurityDescriptor), mode))
        return failWith(ERROR_INVALID_PARAMETER);
    auto *descriptor = static_cast<Descriptor *>(LocalAlloc(LPTR, sizeof(Descriptor)));
    if (descriptor == nullptr)
        return failWith(ERROR_NOT_ENOUGH_MEMORY);
    *descriptor = {kDescriptorMagic, mode};
    *SecurityDescriptor = descriptor;
    if (SecurityDescriptorSize != nullptr)
        *SecurityDescriptorSize = sizeof(Descriptor);
    return TRUE;
}

namespace wpx {

// Reads back the mode that the conversion stored. Null or a structure without the mark gives false
// and leaves `mode` as it was, so the caller must check the result before using it.
bool descriptorMode(PSECURITY_DESCRIPTOR descriptor, unsigned &mode) {
    const auto *known = static_cast<const Descriptor *>(descriptor);
    if (known == nullptr || known->magic != kDescriptorMagic)
        return false;
    mode = known->mode;
    return true;
}

} // namespace wpx
