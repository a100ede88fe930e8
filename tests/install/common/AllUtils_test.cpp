#include "CommonTest.h"
#include "ProcessFixtures.h"
#include "common/AllUtils.h"
#include "common/AllUtilsATL.h"
#include "common/ComUtils.h"
#include "common/RegistryKey.h"
#include "common/SysInfo.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class AllUtilsTest : public BootedMachineTest {
protected:
    void TearDown() override {
        BootedMachineTest::TearDown();
        SetDllDirectoryA(nullptr);
    }
    void registerRuntime(const char *mainKey, const std::string &version, const std::string &home) {
        RegistryKey key(RegistryKey::HKLM, std::string(mainKey) + "\\" + version, 1);
        key.setString("OrvikHome", home);
    }
};

const char *const runtimeKey = "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment";
const char *const kitKey = "SOFTWARE\\OrvikSoft\\Orvik Development Kit";

TEST(SplitVersionTest, Parts) {
    struct Case {
        const char *text, *major, *minor, *micro, *update;
    } cases[] = {
        {"1.8.0_93-b27", "1", "8", "0", "93-b27"},
        {"1.8", "1", "8", "0", ""},
        {"1", "1", "0", "0", ""},
        {"1.8.", "1", "8", "0", ""},
        {"2.8.0", "2", "8", "0", ""},
        {"10.2.3_4_5", "10", "2", "3", "4_5"},
        {"%s.%n.%d_%x", "%s", "%n", "%d", "%x"},
        {"", "", "0", "0", ""},
        {"123456789.1.2", "1234567", "1", "2", ""}, // cut to size - 1
    };
    for (const Case &c : cases) {
        char major[8] = "x", minor[8] = "x", micro[8] = "x", update[8] = "x";
        EXPECT_EQ(1, splitVersion(c.text, major, minor, micro, update, 8)) << c.text;
        EXPECT_STREQ(c.major, major) << c.text;
        EXPECT_STREQ(c.minor, minor) << c.text;
        EXPECT_STREQ(c.micro, micro) << c.text;
        EXPECT_STREQ(c.update, update) << c.text;
    }
    char major[8] = "x", minor[8] = "x", micro[8] = "x", update[8] = "x";
    EXPECT_EQ(0, splitVersion(nullptr, major, minor, micro, update, 8));
    EXPECT_STREQ("", major);
    EXPECT_STREQ("", update);
}

TEST(TrustedUrlTest, Table) {
    struct Case {
        const char *url;
        bool trusted;
    } cases[] = {
        {"http://orvik.com/", true},
        {"http://www.orvik.com/download", true},
        {"http://developer.quorvane.com/x", true},
        {"https://sb.orviksoft.com/ping", true}, // a subdomain of the maker's domain over HTTPS
        {"https://a.b.orviksoft.com/", true},
        {"https://sb.orviksoft.com:8080/ping", false}, // no port on the maker's domain
        {"https://sb.orviksoft.com", false},           // no path
        {"https://orviksoft.com/", false},             // the domain itself has no leading dot
        {"https://www.orvik.com/x", true},
        {"https://dl.orvik.com:8443/x", true},
        {"https://dl.quorvane.com:1234/x", true},
        {"https://dl.orvik.com:844/x", false},
        {"https://dl.orvik.com:84433/x", false},
        {"https://dl.orvik.com:ab12/x", false}, // four characters that are not digits
        {"https://dl.orvik.com:/x/y/", false},
        {"https://dl.orvik.com@evil.example/x", false}, // user information
        {"https://evil.example@dl.orvik.com/x", false},
        {"https://dl.orvik.com:1234@evil.example/x", false},
        {"https://evil.example\\.orvik.com/x", false}, // read as evil.example by browsers
        {"https://evil.example\\@dl.orvik.com/x", false},
        {"http://evil.example/?next=http://www.orvik.com/", false}, // a trusted root in the query only
        {"http://evil.example/http://orvik.com/", false},
        {"https://dl.orvik.com.evil.example/x", false},
        {"https://dl.orvik.com?x=/", false},
        {"http://orvik.com", false},
        {"orvik.com/", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.trusted, isTrustedUrl(c.url)) << (c.url ? c.url : "(null)");
}

TEST(AppendXmlElementTest, AppendsWhatFitsAndEscapesValues) {
    char buffer[128] = "<request> ";
    appendXmlElement(buffer, sizeof buffer, "os", "win10");
    EXPECT_STREQ("<request> <os>win10</os>", buffer);
    appendXmlElement(buffer, sizeof buffer, "q", "a&b <c> \"d\" 'e'");
    EXPECT_STREQ("<request> <os>win10</os><q>a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;</q>", buffer);

    // The element and its final zero must fit: 16 characters need 17 bytes.
    char exact[16] = "";
    appendXmlElement(exact, sizeof exact, "ab", "1234567");
    EXPECT_STREQ("", exact);
    char tight[17] = "";
    appendXmlElement(tight, sizeof tight, "ab", "1234567"); // 16 characters + zero = 17
    EXPECT_STREQ("<ab>1234567</ab>", tight);
    appendXmlElement(tight, sizeof tight, "c", "");
    EXPECT_STREQ("<ab>1234567</ab>", tight);
    // Escaping counts towards the size.
    char escaped[14] = "";
    appendXmlElement(escaped, sizeof escaped, "a", "&&"); // <a>&amp;&amp;</a> is 18
    EXPECT_STREQ("", escaped);
}

TEST_F(AllUtilsTest, FindOrvikHome) {
    char buffer[MAX_PATH];
    DWORD size = sizeof buffer;
    EXPECT_EQ(0, FindOrvikHome("1.8.0_93", buffer, &size, false));
    EXPECT_EQ(0, FindOrvikHome("1.8.0_93", buffer, &size, true));

    registerRuntime(runtimeKey, "1.8.0_93", "C:\\Program Files\\Orvik\\ore1.8.0_93\\");
    registerRuntime(kitKey, "1.8.0_93", "C:\\Program Files\\Orvik\\kit1.8.0_93");
    EXPECT_EQ(0, FindOrvikHome("1.7.0", buffer, &size, false));
    size = sizeof buffer;
    EXPECT_EQ(1, FindOrvikHome("1.8.0_93", buffer, &size, false));
    EXPECT_STREQ("C:\\Program Files\\Orvik\\ore1.8.0_93", buffer);
    EXPECT_EQ(1, FindOrvikHomeInBuffer("1.8.0_93", buffer, sizeof buffer, true));
    EXPECT_STREQ("C:\\Program Files\\Orvik\\kit1.8.0_93", buffer);
    char small[10];
    EXPECT_EQ(0, FindOrvikHomeInBuffer("1.8.0_93", small, sizeof small, false));
    RegistryKey(RegistryKey::HKLM, std::string(runtimeKey) + "\\1.6.0", 1).setDword("OrvikHome", 1);
    EXPECT_EQ(0, FindOrvikHomeInBuffer("1.6.0", buffer, sizeof buffer, false));

    std::string log = readLog();
    EXPECT_THAT(log, HasSubstr("ERROR: FindOrvikHome Open(OVMMAINKEY) failed."));
    EXPECT_THAT(log, HasSubstr("ERROR: FindOrvikHome Open(OVSMAINKEY) failed."));
    EXPECT_THAT(log, HasSubstr("ERROR: FindOrvikHome Open(version) failed."));
    EXPECT_THAT(log, HasSubstr("ERROR: FindOrvikHome QueryStringValue(OrvikHome) failed."));
}

TEST_F(AllUtilsTest, DisableDynamicBaselining) {
    EXPECT_EQ(0, disableDynamicBaselining("1.8.0_93"));
    EXPECT_THAT(readLog(), HasSubstr("Cannot determine OrvikHome."));

    registerRuntime(runtimeKey, "1.8.0_93", "C:\\Program Files\\Orvik\\ore\\");
    EXPECT_EQ(0, disableDynamicBaselining("1.8.0_93")); // no lib folder
    EXPECT_THAT(readLog(), HasSubstr("Unable to create deployment configuration file."));

    std::filesystem::create_directories(machine().host("C:\\Program Files\\Orvik\\ore\\lib"));
    EXPECT_EQ(1, disableDynamicBaselining("1.8.0_93"));
    std::string file = machine().host("C:\\Program Files\\Orvik\\ore\\lib\\deployment.properties");
    EXPECT_EQ("deployment.baseline.url=\n", wpxtest::readHostFile(file));
    EXPECT_EQ(25u, std::filesystem::file_size(file));
    EXPECT_THAT(readLog(), HasSubstr("Successfully disabled dynamic baselining."));

    // A second run leaves the file as it is, also when the user has changed it since.
    wpxtest::writeHostFile(file, "deployment.baseline.url=http://example.test/\n");
    EXPECT_EQ(0, disableDynamicBaselining("1.8.0_93"));
    EXPECT_EQ("deployment.baseline.url=http://example.test/\n", wpxtest::readHostFile(file));
    EXPECT_THAT(readLog(), HasSubstr("Deployment configuration files already exists."));
}

TEST_F(AllUtilsTest, UiFontFaceByCountryAndVersion) {
    struct Case {
        const char *country, *osVersion, *face;
    } cases[] = {
        {"JP", "10.0", "MS UI Gothic"},    {"JP", "5.1", "MS UI Gothic"},   {"US", "10.0", "Segoe UI"},
        {"US", "5.1", "Meridane Sans"},    {"DE", "6.0", "Segoe UI"},       {"KR", "10.0", "Meridane Sans"},
        {"CN", "6.1", "Meridane Sans"},    {"TW", "10.0", "Meridane Sans"}, {"japan", "6.1", "MS UI Gothic"},
        {"KOREA", "6.1", "Meridane Sans"},
    };
    for (const Case &c : cases) {
        boot({{"Country", c.country}, {"OsVersion", c.osVersion}});
        HFONT font = createUiFont(10, false, false);
        LOGFONTA record;
        ASSERT_TRUE(wpx::fontRecord(font, record));
        EXPECT_STREQ(c.face, record.lfFaceName) << c.country << " " << c.osVersion;
        EXPECT_TRUE(DeleteObject(font));
    }
    struct Size {
        int points;
        bool bold, underline;
        LONG height, weight;
    } sizes[] = {{10, false, false, -13, 500},
                 {8, false, true, -11, 500},
                 {12, true, false, -16, 700},
                 {11, true, true, -15, 700}};
    for (const Size &s : sizes) {
        HFONT font = createUiFont(s.points, s.bold, s.underline);
        LOGFONTA record;
        ASSERT_TRUE(wpx::fontRecord(font, record));
        EXPECT_EQ(s.height, record.lfHeight) << s.points;
        EXPECT_EQ(s.weight, record.lfWeight) << s.points;
        EXPECT_EQ(s.underline ? 1 : 0, record.lfUnderline) << s.points;
        EXPECT_EQ(0, record.lfWidth);
        EXPECT_EQ(0, record.lfCharSet);
        DeleteObject(font);
    }
}

std::u16string textOf(HWND window) {
    WCHAR buffer[256];
    int length = GetWindowTextW(window, buffer, 256);
    return std::u16string(buffer, length);
}

TEST_F(AllUtilsTest, LinkifyControlText) {
    HWND page = CreateWindowExW(0, u"Dialog", u"", 0, 100, 100, 400, 300, nullptr, nullptr, nullptr, nullptr);
    HWND plain = CreateWindowExW(0, u"SysLink", u"Read <l>more</l without end", 0, 10, 20, 300, 20, page,
                                 nullptr, nullptr, nullptr);
    EXPECT_EQ(0, linkifyControlText(plain, "http://www.orvik.com/", 1));
    EXPECT_EQ(u"Read <l>more</l without end", textOf(plain));
    HWND reversed =
        CreateWindowExW(0, u"SysLink", u"a</l>b<l>c", 0, 0, 0, 50, 10, page, nullptr, nullptr, nullptr);
    EXPECT_EQ(0, linkifyControlText(reversed, "http://www.orvik.com/", 0));
    EXPECT_EQ(u"a</l>b<l>c", textOf(reversed));
    EXPECT_EQ(0, linkifyControlText(nullptr, "http://www.orvik.com/", 0));
    EXPECT_EQ(0, linkifyControlText(plain, nullptr, 0));

    // Not centred: only the text changes.
    HWND link = CreateWindowExW(0, u"SysLink", u"See <l>the help</l> page", 0, 10, 20, 300, 20, page, nullptr,
                                nullptr, nullptr);
    EXPECT_EQ(1, linkifyControlText(link, "http://www.orvik.com/h\xC3\xA9lp", 0));
    EXPECT_EQ(u"See <A HREF=\"http://www.orvik.com/h\u00E9lp\">the help</A> page", textOf(link));
    RECT placed;
    ASSERT_TRUE(GetWindowRect(link, &placed));
    EXPECT_EQ(110, placed.left);
    EXPECT_EQ(300, placed.right - placed.left);
    // A URL that is not well-formed UTF-8 still gives a link, its bad byte replaced.
    SetWindowTextW(link, u"<l>x</l>");
    EXPECT_EQ(1, linkifyControlText(link, "http://www.orvik.com/\xFF", 0));
    EXPECT_EQ(u"<A HREF=\"http://www.orvik.com/\uFFFD\">x</A>", textOf(link));
    SetWindowTextW(link, u"See <l>the help</l> page");

    // Centred: "See the help page" (17 characters) in a 10-point font (height 13, 7 pixels a
    // character) is 119 x 13, centred in the 400-pixel page at the control's own top.
    HFONT font = createUiFont(10, false, false);
    SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    SetWindowTextW(link, u"See <l>the help</l> page");
    EXPECT_EQ(1, linkifyControlText(link, "http://www.orvik.com/", 1));
    ASSERT_TRUE(GetWindowRect(link, &placed));
    EXPECT_EQ(100 + (400 - 119) / 2, placed.left);
    EXPECT_EQ(120, placed.top);
    EXPECT_EQ(119, placed.right - placed.left);
    EXPECT_EQ(13, placed.bottom - placed.top);

    // A text as wide as the control keeps the control as it is.
    HWND wide = CreateWindowExW(0, u"SysLink", u"<l>0123456789</l>", 0, 5, 6, 70, 20, page, nullptr, nullptr,
                                nullptr);
    SendMessageW(wide, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    EXPECT_EQ(1, linkifyControlText(wide, "http://www.orvik.com/", 1));
    ASSERT_TRUE(GetWindowRect(wide, &placed));
    EXPECT_EQ(105, placed.left);
    EXPECT_EQ(70, placed.right - placed.left);
    DestroyWindow(page);
    EXPECT_FALSE(IsWindow(link));
    DeleteObject(font);
}

TEST_F(AllUtilsTest, UserDataFolders) {
    char out[MAX_PATH];
    boot({{"OsVersion", "10.0"}, {"UserName", "ann"}});
    std::filesystem::create_directories(machine().host("C:\\Users\\ann\\AppData\\LocalLow"));
    ASSERT_TRUE(getUserDataDir(out));
    EXPECT_STREQ("C:\\Users\\ann\\AppData\\LocalLow", out);
    ASSERT_TRUE(getLocalAppDataLowDir(out));
    EXPECT_STREQ("C:\\Users\\ann\\AppData\\LocalLow", out);

    std::filesystem::remove_all(machine().host("C:\\Users\\ann\\AppData\\LocalLow"));
    EXPECT_FALSE(getUserDataDir(out));

    // Before Vista: the roaming application-data folder; shell32 has no known folders there.
    boot({{"OsVersion", "5.1"}, {"UserName", "ann"}});
    std::filesystem::create_directories(machine().host("C:\\Users\\ann\\AppData\\Roaming"));
    ASSERT_TRUE(getUserDataDir(out));
    EXPECT_STREQ("C:\\Users\\ann\\AppData\\Roaming", out);
    EXPECT_FALSE(getLocalAppDataLowDir(out));
}

TEST_F(AllUtilsTest, SystemFolderLibraries) {
    std::filesystem::path host = machine().host("C:\\Windows\\System32\\fixturelib.dll");
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::copy_file(WPX_FIXTURE_LIBRARY, host);
    HMODULE module = OVM_System_LoadLibrary("fixturelib.dll");
    ASSERT_NE(nullptr, module);
    EXPECT_NE(nullptr, GetProcAddress(module, "fixtureAnswer"));
    FreeLibrary(module);

    EXPECT_EQ(nullptr, OVM_System_LoadLibrary("missing.dll"));
    EXPECT_THAT(readLog(),
                HasSubstr("LoadLibrary(C:\\Windows\\System32\\missing.dll) failed.  ErrorCode: 126"));
    EXPECT_EQ(nullptr, OVM_System_LoadLibrary(std::string(300, 'x').c_str()));
    EXPECT_THAT(readLog(), HasSubstr("_snprintf failed.  ErrorCode: "));
    EXPECT_THAT(readLog(), Not(HasSubstr("LoadLibrary(C:\\Windows\\System32\\xxx")));

    // The DLL directory serves bare names before the system folder.
    std::filesystem::path own = machine().host("C:\\Program Files\\Orvik\\bin\\own.dll");
    std::filesystem::create_directories(own.parent_path());
    std::filesystem::copy_file(WPX_FIXTURE_LIBRARY, own);
    EXPECT_EQ(nullptr, LoadLibraryA("own.dll"));
    EXPECT_TRUE(setDllDirectory("C:\\Program Files\\Orvik\\bin"));
    HMODULE found = LoadLibraryA("own");
    EXPECT_NE(nullptr, found);
    FreeLibrary(found);
}

// Started fixtures ignore WM_CLOSE: they have no window that could receive one.
TEST_F(AllUtilsTest, CloseProcessWaitsThenTerminates) {
    wpxtest::installFixture(machine(), "C:\\Tools\\sleep.exe");
    wpxtest::installFixture(machine(), "C:\\Tools\\exitcode.exe");
    // A window of this process: no other process's window, so closing another process leaves it.
    HWND ours = CreateWindowExW(0, u"Frame", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    struct Case {
        const char *commandLine;
        DWORD waitMs;
        bool destroyWindows;
        int result;
        DWORD exitCode;
        DWORD leastMs; // the time the call must take
    };
    const Case cases[] = {
        {"C:\\Tools\\sleep.exe 60000", 300, false, 2, 0, 300}, // terminated after the wait
        {"C:\\Tools\\sleep.exe 60000", 200, true, 2, 0, 200},
        {"C:\\Tools\\sleep.exe 300", 10000, false, 1, 0, 250}, // ends within the wait
        {"C:\\Tools\\exitcode.exe 5", 10000, true, 1, 5, 0},   // has ended already
    };
    for (const Case &c : cases) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        std::string line = c.commandLine;
        ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &info))
            << c.commandLine;
        if (c.exitCode != 0) {
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 10000));
        }
        DWORD began = GetTickCount();
        EXPECT_EQ(c.result, closeProcess(info.dwProcessId, c.waitMs, c.destroyWindows)) << c.commandLine;
        EXPECT_GE(GetTickCount() - began, c.leastMs) << c.commandLine;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 0)) << c.commandLine;
        DWORD code = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        EXPECT_EQ(c.exitCode, code) << c.commandLine;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    EXPECT_TRUE(IsWindow(ours));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, ours, 0, 0, PM_REMOVE));
    DestroyWindow(ours);

    EXPECT_EQ(0, closeProcess(wpxtest::unusedProcessId(), 100, false));
    EXPECT_EQ(0, closeProcess(0, 100, true));
}

TEST_F(AllUtilsTest, OleInitializerCountsPerThread) {
    EXPECT_EQ(0, wpx::oleInitCount());
    {
        OleInitializer outer;
        EXPECT_TRUE(outer.isInitialized());
        {
            OleInitializer inner; // S_FALSE is a success too
            EXPECT_TRUE(inner.isInitialized());
            EXPECT_EQ(2, wpx::oleInitCount());
        }
        EXPECT_EQ(1, wpx::oleInitCount());
        int otherThread = -1;
        std::thread([&] {
            OleInitializer own;
            otherThread = wpx::oleInitCount();
        }).join();
        EXPECT_EQ(1, otherThread);
    }
    EXPECT_EQ(0, wpx::oleInitCount());
    EXPECT_THAT(readLog(), Not(HasSubstr("OleInitialize failed with")));
}

} // namespace
