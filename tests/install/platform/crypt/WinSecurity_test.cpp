// The machine's token, SIDs and descriptor strings, as the settings export uses them.
#include "Windows.h"
#include "WorkFolderTest.h"

#include <sys/stat.h>
#include <vector>

namespace {

using WinSecurityTest = wpxtest::WorkFolderTest;

// A failure returns the error code as text, so the comparison in the test fails with the code in
// its message.
std::string sidString(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "error " + std::to_string(GetLastError());
    // The text belongs to the call's allocation, so it is copied before LocalFree.
    const std::u16string wide(text);
    LocalFree(text);
    return std::string(wide.begin(), wide.end()); // SID texts are ASCII
}

TEST_F(WinSecurityTest, TokenUserAndItsDomainUsersGroup) {
    // Gives the machine a known user before the token is opened: domain S-1-5-21-7-8-9 and account
    // number 1001.
    machine().reprofile({{"UserSid", "S-1-5-21-7-8-9-1001"}});
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    SetLastError(wpxtest::kLastErrorSentinel);
    // A call without a buffer is meant to fail, and its use is the size it reports.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
    // The SID lies behind the structure in the same buffer, so the size must exceed that of
    // TOKEN_USER alone.
    ASSERT_GT(size, sizeof(TOKEN_USER));
    std::vector<BYTE> user(size);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
    // userSid points into the vector user, which must stay alive and unresized while the SID is in
    // use.
    PSID userSid = reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
    EXPECT_EQ(sidString(userSid), "S-1-5-21-7-8-9-1001");

    BYTE domain[SECURITY_MAX_SID_SIZE];
    // Four bytes cannot hold even the fixed part of a SID, so the call must refuse and leave the
    // size to be set properly below.
    DWORD domainSize = 4;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(GetWindowsAccountDomainSid(userSid, domain, &domainSize));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
    domainSize = sizeof domain;
    ASSERT_TRUE(GetWindowsAccountDomainSid(userSid, domain, &domainSize));
    // The domain is the user's SID without its last number: 1001 is dropped.
    EXPECT_EQ(sidString(domain), "S-1-5-21-7-8-9");
    BYTE users[SECURITY_MAX_SID_SIZE];
    DWORD usersSize = sizeof users;
    // Builds the opposite way: 513, the number of the domain users group, is appended to the
    // domain.
    ASSERT_TRUE(CreateWellKnownSid(WinAccountDomainUsersSid, domain, users, &usersSize));
    EXPECT_EQ(sidString(users), "S-1-5-21-7-8-9-513");
    usersSize = sizeof users;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, users, &usersSize));
    EXPECT_EQ(sidString(users), "S-1-5-32-544");
    usersSize = sizeof users;
    // users holds the Administrators SID by now, and it serves as the wrong input for both calls.
    EXPECT_FALSE(CreateWellKnownSid(WinAccountDomainUsersSid, users, users, &usersSize)); // not a domain
    EXPECT_FALSE(GetWindowsAccountDomainSid(users, domain, &domainSize));                 // not an account
    EXPECT_TRUE(CloseHandle(token));

    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(OpenProcessToken(nullptr, TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(WinSecurityTest, DescriptorStringsGrantPosixModes) {
    // Each string is paired with the file mode it must give, or -1 when it must be refused. Full
    // access for BA or SY becomes 6 for the owner, read for the domain users or BU becomes 4 for
    // the group, and read for WD becomes 4 for others. An empty list grants nobody anything, which
    // is mode 0 and not an error.
    const std::pair<const char16_t *, int> cases[] = {
        {u"D:(A;;FA;;;BA)(A;;FR;;;S-1-5-21-1-2-3-513)(A;;FR;;;WD)", 0644},
        {u"D:(A;;FA;;;BA)", 0600},
        {u"D:(A;;GA;;;SY)(A;;GR;;;BU)", 0640},
        {u"D:", 0},
        {u"D:(D;;FA;;;WD)", -1},       // deny entries are not modelled
        {u"O:BAD:(A;;FA;;;BA)", -1},   // nor owners
        {u"D:(A;;FA;;;S-1-5-99)", -1}, // nor SIDs of unknown standing
        {u"D:(A;;FA;;;BA", -1},
    };
    for (const auto &[text, mode] : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        SetLastError(wpxtest::kLastErrorSentinel);
        const BOOL made =
            ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, nullptr);
        // Stops the test on a mismatch, since the steps below need a descriptor exactly when a
        // mode is expected. The message narrows the text character by character, which works
        // because it is ASCII.
        ASSERT_EQ(made != FALSE, mode >= 0)
            << std::string(text, text + std::char_traits<char16_t>::length(text));
        if (!made) {
            EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
            continue;
        }
        unsigned granted = 0;
        // The mode is checked twice, first as computed from the descriptor and then on a file
        // created with it.
        ASSERT_TRUE(wpx::descriptorMode(descriptor, granted));
        EXPECT_EQ(granted, static_cast<unsigned>(mode));
        SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
        // Even with mode 0 the creating call gets its handle: the mode governs later opens.
        HANDLE file = CreateFileW(u"C:\\w\\f.txt", GENERIC_WRITE, 0, &security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        struct stat st {};
        ASSERT_EQ(stat(hostPath("C:/w/f.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, static_cast<unsigned>(mode));
        // CREATE_NEW fails on an existing file, so the file must be gone before the next case.
        std::filesystem::remove(hostPath("C:/w/f.txt"));
        LocalFree(descriptor);
    }
}

TEST_F(WinSecurityTest, ReplaceFileKeepsTheReplacedFilesMode) {
    writeHostFile("C:/w/target", "old");
    writeHostFile("C:/w/fresh", "new");
    // Only the target gets 0640, so the mode found after the replacement tells which file it came
    // from.
    chmod(hostPath("C:/w/target").c_str(), 0640);
    ASSERT_TRUE(ReplaceFileW(u"C:\\w\\target", u"C:\\w\\fresh", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(readHostFile("C:/w/target"), "new");
    struct stat st {};
    ASSERT_EQ(stat(hostPath("C:/w/target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The replacement is moved and not copied, so its old name disappears. That is why it is
    // written again below.
    EXPECT_FALSE(std::filesystem::exists(hostPath("C:/w/fresh")));

    writeHostFile("C:/w/fresh", "newer");
    // A target that is read-only for everyone refuses to be replaced.
    chmod(hostPath("C:/w/target").c_str(), 0444);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(ReplaceFileW(u"C:\\w\\target", u"C:\\w\\fresh", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(ReplaceFileW(u"C:\\w\\missing", u"C:\\w\\fresh", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});

    // Makes the target writable again, so that the next refusal can only come from the open
    // handle.
    chmod(hostPath("C:/w/target").c_str(), 0644);
    // The handle shares reading and writing but not deletion, and replacing the file needs the
    // latter.
    HANDLE held = CreateFileA("C:\\w\\target", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(ReplaceFileW(u"C:\\w\\target", u"C:\\w\\fresh", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    CloseHandle(held);
    // The content is still "new" and not "newer", so none of the refused calls touched the target.
    EXPECT_EQ(readHostFile("C:/w/target"), "new");
}

TEST_F(WinSecurityTest, WideRuntimeCalls) {
    char16_t small[4];
    // "C:\w" has four characters and needs a fifth place for its zero, so a buffer of four is
    // refused.
    EXPECT_EQ(_wgetcwd(small, 4), nullptr);
    char16_t folder[MAX_PATH];
    ASSERT_NE(_wgetcwd(folder, MAX_PATH), nullptr);
    EXPECT_EQ(std::u16string(folder), u"C:\\w");
    writeHostFile("C:/w/t.txt", "a\r\nb");
    // The file was written as t.txt and is opened in capitals, as names ignore case. Binary mode
    // keeps the carriage return, hence four bytes and not three.
    FILE *stream = _wfopen(u"C:\\W\\T.TXT", u"rb");
    ASSERT_NE(stream, nullptr);
    // The zeros behind the four bytes read end the string for the comparison.
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), 4u);
    std::fclose(stream);
    EXPECT_EQ(std::string(bytes), "a\r\nb");
    EXPECT_EQ(_wfopen(u"C:\\w\\none.txt", u"r"), nullptr);
    char16_t path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\ProgramData");
}

} // namespace
