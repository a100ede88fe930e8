/*
 * Checks how errors become text and log lines: the joining of messages, the wording of system and
 * COM codes, and the source place put in front of a decorated exception. These layers build on
 * each other, so a SysError's text shows the joining rules, and a decorated one shows that text
 * behind its place. The last test takes the whole path: a helper throws, the test catches and
 * logs, and the log is read back and searched.
 */
#include "CommonTest.h"
#include "common/WpxError.h"

#include "Windows.h"

#include <vector>

namespace {

class WpxErrorTest : public CommonTest {};

// Both parts are trimmed, and a full stop is added only if both have text and the first does not
// end in punctuation. For "a,\t\r\n" and "b" the white space goes first, the comma is then the
// last character, and the result is "a, b". An empty or blank part adds nothing, not even a
// separator.
TEST_F(WpxErrorTest, JoinMessagesRules) {
    struct Case {
        const char *first, *second, *joined;
    } cases[] = {
        {"Open failed", "System error [5]", "Open failed. System error [5]"},
        {"Open failed.", "System error [5]", "Open failed. System error [5]"},
        {"Stop!  ", "  next  ", "Stop! next"},
        {"List:", "   ", "List:"},
        {"   ", " second ", "second"},
        {"a;", "b", "a; b"},
        {"a,\t\r\n", "b", "a, b"},
        {"a?", "b", "a? b"},
        {"", "", ""},
        {"text", "", "text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.joined, joinMessages(c.first, c.second))
            << '"' << c.first << "\" + \"" << c.second << '"';
}

TEST_F(WpxErrorTest, SysErrorTexts) {
    EXPECT_STREQ("Open failed. System error [5]", SysError("Open failed", "CreateFileA", 5).what());
    // The blank after "failed" is cut before the full stop is added. The function name, the second
    // argument, does not appear in the text by itself.
    EXPECT_STREQ("LoadLibraryW(C:\\x.dll) failed. System error [126]",
                 SysError("LoadLibraryW(C:\\x.dll) failed ", "LoadLibraryW", 126).what());
    // The code is printed unsigned, so 0xFFFFFFFF does not turn into -1, and the colon takes the
    // place of the full stop.
    EXPECT_STREQ("Cannot start: System error [4294967295]",
                 SysError("Cannot start:", "x", 0xFFFFFFFFu).what());
    std::ostringstream text;
    text << "Wait for " << 3 << " objects";
    EXPECT_STREQ("Wait for 3 objects. System error [6]", SysError(text, "WaitForMultipleObjects", 6).what());
}

TEST_F(WpxErrorTest, DecoratedTextsCarryThePlaceOfTheThrow) {
    // The path mixes both kinds of separator on purpose: the name starts after the last of either,
    // which leaves Dll.cpp.
    WpxError<SysError> error(SysError("LoadLibraryW(C:\\x.dll) failed", "LoadLibraryW", 126),
                             SourceLocation{"install\\src\\windows\\common/Dll.cpp", "Dll::Dll", 17});
    EXPECT_STREQ("Dll.cpp(17) at Dll::Dll(): LoadLibraryW(C:\\x.dll) failed. System error [126]",
                 error.what());
    // A decorated error can still be caught as the type it wraps. The qualified call goes round
    // the virtual what() and reads the plain text kept in the base class.
    const SysError &inner = error;
    EXPECT_STREQ("LoadLibraryW(C:\\x.dll) failed. System error [126]", inner.std::runtime_error::what());

    // A path without separators is already the file name.
    EXPECT_EQ("plain.cpp", getSourceFileName(SourceLocation{"plain.cpp", "f", 1}));
    EXPECT_STREQ("plain.cpp(3) at f(): text",
                 makeWpxErrorFromChars("text", SourceLocation{"plain.cpp", "f", 3}).what());
}

TEST_F(WpxErrorTest, SystemAndComErrorTexts) {
    EXPECT_EQ("Access is denied", formatSystemMessage(5));
    // A code without a text gets a fixed wording instead of an empty string.
    EXPECT_EQ("No description available", formatSystemMessage(0x12345));
    EXPECT_EQ("system error 87 (The parameter is incorrect)", formatSystemError(87));
    // HRESULT_FROM_WIN32(5) is 0x80070005, and its text is the one of system code 5.
    EXPECT_EQ("COM error 0x80070005 (Access is denied)", formatComError(HRESULT_FROM_WIN32(5)));
    EXPECT_EQ("COM error 0x80004005 (Unspecified error)", formatComError(E_FAIL));
    EXPECT_EQ("COM error 0x8004FFFF (No description available)",
              formatComError(static_cast<HRESULT>(0x8004FFFF)));
    // A module's own table; its text ends in a full stop and a line break, both cut.
    HMODULE module = reinterpret_cast<HMODULE>(0x5000);
    // The module is only a made-up value under which the table is registered and looked up again;
    // nothing is loaded.
    wpx::registerMessageTable(
        module, {{12007, "The server name or address could not be resolved.\r\n"}, {12008, "..\r\n"}});
    EXPECT_EQ("The server name or address could not be resolved", formatSystemMessage(12007, module));
    EXPECT_EQ(".", formatSystemMessage(12008, module)); // the first character is never cut
}

TEST_F(WpxErrorTest, TextsOfTheCodesTheInstallerLogs) {
    // Every Windows Installer code has its text.
    std::vector<DWORD> withoutText;
    // Codes without a text are collected first, so that one failure lists them all.
    for (DWORD code = 1601; code <= 1654; ++code)
        if (formatSystemMessage(code) == "No description available")
            withoutText.push_back(code);
    EXPECT_EQ(withoutText, std::vector<DWORD>{});
    struct Case {
        DWORD code;
        const char *text;
    };
    // Codes that msiexec, the resource loader and the text conversions give.
    const Case cases[] = {
        {1605, "This action is only valid for products that are currently installed"},
        {1638,
         "Another version of this product is already installed. Installation of this version cannot "
         "continue. To configure or remove the existing version of this product, use Add/Remove Programs "
         "on the Control Panel"},
        {1639,
         "Invalid command line argument. Consult the Windows Installer SDK for detailed command line help"},
        {3010, "The requested operation is successful. Changes will not be effective until the system is "
               "rebooted"},
        {1113, "No mapping for the Unicode character exists in the target multi-byte code page"},
        {1812, "The specified image file did not contain a resource section"},
        {1813, "The specified resource type cannot be found in the image file"},
        {1814, "The specified resource name cannot be found in the image file"},
    };
    for (const Case &c : cases)
        EXPECT_EQ("system error " + std::to_string(c.code) + " (" + c.text + ")", formatSystemError(c.code));
}

// The place is written by hand, so the expected log text does not change when this helper moves.
void throwingStep() {
    throw makeWpxError("Inner problem", SourceLocation{"install/src/windows/common/Executor.cpp",
                                                       "Executor::ExecProcess", 77});
}

TEST_F(WpxErrorTest, CaughtErrorIsReportedWithBothPlaces) {
    int catchLine = 0;
    try {
        throwingStep();
    } catch (const std::exception &e) {
        // The next line must stay directly below: the macro there records its own line number, and
        // the search in the log expects exactly this one plus 1.
        catchLine = __LINE__ + 1;
        logException(WPX_SOURCE_LOCATION("orvinstall::Flow::run"), e);
    }
    try {
        // An int is no std::exception, so only the catch-all handler can take it.
        throw 42;
    } catch (...) {
        logUnknownException(SourceLocation{"tests/x/Flow.cpp", "ui::Thread::run", 9});
    }
    std::string log = readLog();
    // The header names the place of the catch as file:line (function), while the message carries
    // the place of the throw as file(line) at function(). Both must be in one entry, with its line
    // breaks as CR LF.
    EXPECT_NE(std::string::npos,
              log.find(", WpxError_test.cpp:" + std::to_string(catchLine) +
                       " (orvinstall::Flow::run)]\r\n\tERROR: Exception with message "
                       "'Executor.cpp(77) at Executor::ExecProcess(): Inner problem' caught\r\n"))
        << log;
    EXPECT_NE(std::string::npos,
              log.find(", Flow.cpp:9 (ui::Thread::run)]\r\n\tERROR: Unknown exception caught\r\n"))
        << log;
}

} // namespace
