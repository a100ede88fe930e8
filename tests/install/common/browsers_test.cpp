/*
 * Checks which browsers count as registered, how the default one is found, and which URLs are
 * opened in it. Registry entries are seeded, and a fixture program plays the browser and records
 * its argument in a file that launched() reads. Launches go through the shell, so the launch tests
 * install the explorer and the file association first. The browser runs on its own, so results are
 * polled for rather than read at once.
 */
#include "CommonTest.h"
#include "ProcessFixtures.h"
#include "common/browsers.h"

#include "Windows.h"

#include <algorithm>
#include <chrono>
#include <thread>

using wpxtest::installFixture;

namespace {

class BrowsersTest : public CommonTest {
protected:
    // HTML files open with the browser fixture, as a browser registers itself.
    void associateBrowser() {
        installFixture(machine(), "C:\\Program Files\\Test Browser\\browser.exe");
        // The stored command has options around the URL. Callers must get the bare program path
        // out of it: the launch test expects the program with nothing but the URL behind it.
        seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.html]\n@=\"TestBrowserHTML\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\TestBrowserHTML\\shell\\open\\command]\n"
             "@=\"\\\"C:\\\\Program Files\\\\Test Browser\\\\browser.exe\\\" -osint -url \\\"%1\\\"\"\n");
    }
    // Gives the whole record, one bracketed line for each launch, and an empty string as long as
    // nothing was launched.
    std::string launched() {
        return wpxtest::readHostFile(machine().host("C:\\Program Files\\Test Browser\\launched.txt"));
    }
    // Looks for leftovers: finding the default browser must not leave an HTML file behind, whether
    // it succeeds or fails.
    bool tempHasHtmlFiles() {
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA("C:\\Users\\user\\AppData\\Local\\Temp\\wpx*.html", &data);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        FindClose(search);
        return true;
    }
};

TEST_F(BrowsersTest, RegisteredBrowsersPerView) {
    // The 32-bit view of the registry lies under WOW6432Node, so each view can hold its own
    // browsers.
    const std::string clients32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Clients\\StartMenuInternet\\";
    const std::string clients64 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\";
    // Without the clients key nothing is registered.
    for (int id : {0, 1, 2}) {
        EXPECT_FALSE(browsers::isInstalled(id, true)) << id;
        EXPECT_FALSE(browsers::isInstalled(id, false)) << id;
    }
    // The key names differ in case between the views, and iexplore.exe must still count as browser
    // 0.
    seed("[" + clients32 + "IEXPLORE.EXE]\n[" + clients32 + "FIREFOX.EXE]\n[" + clients64 +
         "Google Chrome]\n[" + clients64 + "iexplore.exe]\n");
    struct Case {
        int id;
        bool use32BitView;
        bool installed;
    };
    // Browser 0 is in both views, 1 only in the 32-bit one and 2 only in the 64-bit one, so a
    // mix-up of views shows.
    const Case cases[] = {{0, true, true},  {1, true, true},   {2, true, false},
                          {0, false, true}, {1, false, false}, {2, false, true}};
    for (const Case &c : cases)
        EXPECT_EQ(browsers::isInstalled(c.id, c.use32BitView), c.installed) << c.id << " " << c.use32BitView;
    // A suffix after the browser's name does not matter: this key turns browser 2 in the 32-bit
    // view from missing to installed.
    seed("[" + clients32 + "google chrome.ABCDEF0123]\n");
    EXPECT_TRUE(browsers::isInstalled(2, true));

    // An unknown id gives false and a log line, not an exception.
    EXPECT_FALSE(browsers::isInstalled(5, true));
    EXPECT_NE(readLog().find("at browsers::isInstalled(): unexpected browserId"), std::string::npos)
        << readLog();
}

TEST_F(BrowsersTest, NoAssociationMeansNoDefaultBrowser) {
    try {
        browsers::getDefaultBrowserPath();
        // Reached only if the call above did not throw.
        ADD_FAILURE() << "a default browser was found";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "cannot find default browser");
    }
    EXPECT_FALSE(tempHasHtmlFiles());
    auto lines = wpxtest::logLines(readLog());
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "ERROR: FindExecutable failed with system error 1155 (No application is associated with the "
            "specified file for this operation)"),
        lines.end());
    // Unlike the look-up, launching reports the missing browser as false and does not throw.
    EXPECT_FALSE(browsers::launchDefault("https://example.test/"));
}

TEST_F(BrowsersTest, DefaultBrowserOpensTheUrlAsOneArgumentThroughTheShell) {
    wpxtest::installExplorer(machine());
    associateBrowser();
    EXPECT_EQ(browsers::getDefaultBrowserPath(), "C:\\Program Files\\Test Browser\\browser.exe");
    EXPECT_FALSE(tempHasHtmlFiles());
    // A blank makes the URL invalid, so this call must leave no line in the record checked below.
    ASSERT_TRUE(browsers::launchDefault("https://example.test/help page?a=1&b=2") == false);
    ASSERT_TRUE(browsers::launchDefault("https://example.test/help?a=1&b=2#top"));
    // Waits up to three seconds, 300 times 10 ms, for the browser to write its file.
    for (int i = 0; i < 300 && launched().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(launched(), "[https://example.test/help?a=1&b=2#top]\n");
    // A final backslash would escape the closing quote if it were quoted carelessly; the URL must
    // arrive whole.
    ASSERT_TRUE(browsers::launchDefault("http://example.test/dir\\"));
    // The file already has a line, so this waits for text of the second URL.
    for (int i = 0; i < 300 && launched().find("dir") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(launched(), "[https://example.test/help?a=1&b=2#top]\n[http://example.test/dir\\]\n");
    std::string shell = wpxtest::readHostFile(machine().dir() + "/state/explorer.log");
    EXPECT_NE(
        shell.find(
            ": \"C:\\Program Files\\Test Browser\\browser.exe\" \"https://example.test/help?a=1&b=2#top\""),
        std::string::npos)
        << shell;
}

TEST_F(BrowsersTest, OnlyAbsoluteWebUrlsAreLaunched) {
    wpxtest::installExplorer(machine());
    associateBrowser();
    // Refused are other schemes, a missing host, and blanks, quotes or line breaks that could
    // split the argument or add to it.
    for (const char *url : {"", "example.test", "file:///C:/Windows/win.ini", "ftp://example.test/",
                            "javascript:alert(1)", "http://", "https:///path", "http://a b", "http://a\"b",
                            "http://a\tb", "http://example.test/\r\nx", "-url http://example.test"})
        EXPECT_FALSE(browsers::launchDefault(url)) << url;
    // Only the check is called here, so nothing is launched. The scheme's case does not matter.
    for (const char *url : {"http://example.test", "HTTPS://Example.Test:8443/x?y=%20z"})
        EXPECT_TRUE(browsers::isLaunchableUrl(url)) << url;
    // A launch that should not have happened gets some time to show before the record is expected
    // to be empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(launched(), "");
    EXPECT_NE(readLog().find("not an absolute http or https URL: javascript:alert(1)"), std::string::npos);
}

} // namespace
