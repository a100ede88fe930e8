// What the machine itself shows a person at the terminal during a run: its own boxes and folder
// browser in the machine's UI language, only the drives it has in the folder browser, and a web
// browser for the pages' links where the machine has one.
#include "InstallerRun.h"

#include "Windows.h"

#include <algorithm>

namespace e2e {
namespace {

class PersonAtTheMachineTest : public InstallerTest {
protected:
    static std::vector<std::string> recordTexts(const std::string &kind) {
        std::vector<std::string> texts;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == kind)
                texts.push_back(record.text);
        return texts;
    }
};

// On a German machine the folder browser and the cancel box are the machine's German ones, with the
// accelerators of their buttons as keys; the answers keep their names in the transcript. A folder on
// a drive the machine lacks is refused with a line, and the browser stays open for another.
TEST_F(PersonAtTheMachineTest, AGermanMachinesBrowserAndBoxSpeakGermanAndTheBrowserRefusesAMissingDrive) {
    serveRelease();
    machine().reprofile({{"UILanguages", "de-DE"}});
    // The pages are scripted; the folder browser and the box wait for the person.
    wpx::setUiScript({"dialog 110: check 1025 1", "dialog 110: click 1", "dialog 113: click 1028",
                      "dialog 113: click 2", "dialog 113: click 1", "dialog 117: key return"});
    const RunResult run = runInstallerOnTerminal({}, [](TerminalSession &session) {
        ASSERT_TRUE(session.awaitScreen("Ordner suchen")) << session.output();
        EXPECT_EQ(session.keyFor("Abbrechen"), "-") << session.output();
        session.type("D:\\Orvik");
        ASSERT_TRUE(session.awaitScreen("Ordner suchen")) << "the browser did not stay open:\n"
                                                          << session.output();
        const std::string &shown = session.output();
        const size_t browser = shown.rfind("== Ordner suchen ==");
        for (const char *line :
             {"   (D:\\Orvik kann nicht gew\u00e4hlt werden: Dieser Computer hat kein Laufwerk D: "
              "(vorhandene Laufwerke: C:))",
              "] OK: Geben Sie den Pfad des Ordners ein, z. B. C:\\Ordner"})
            EXPECT_NE(shown.find(line, browser), std::string::npos) << line << "\n" << shown;
        // A path that is no folder of a drive is refused in the person's language too.
        session.type("Apps\\Orvik");
        ASSERT_TRUE(session.waitFor(
            "(Apps\\Orvik kann nicht gew\u00e4hlt werden: Das ist nicht der vollst\u00e4ndige "
            "Pfad eines Ordners, z. B. C:\\Ordner)"))
            << session.output();
        session.type("C:\\Apps\\Orvik");
        ASSERT_TRUE(session.waitFor("[j] Ja")) << session.output();
        ASSERT_TRUE(session.waitFor("[n] Nein")) << session.output();
        session.type("n");
    });
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    EXPECT_EQ(run.screen.find("[y] Yes"), std::string::npos) << run.screen;
    EXPECT_TRUE(machineFileExists("C:\\Apps\\Orvik\\bin\\orvik.exe")) << run.log;
    EXPECT_EQ(recordTexts("BrowseForFolderRefused"), (std::vector<std::string>{"D:\\Orvik", "Apps\\Orvik"}));
    EXPECT_EQ(recordTexts("BrowseForFolder"), std::vector<std::string>{"C:\\Apps\\Orvik"});
    const std::vector<wpx::UiRecord> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(wpx::uiAnswerName(shown[0].answer), "IDNO");
}

// The folder browser gives only absolute folders of the machine's drives: a relative path, one that
// climbs out with .., and one holding a character no folder name may hold are each refused with a
// line, typed at the terminal or given by the script, and the browser stays open; the runtime goes
// where the folder finally taken says, and the registry names that folder.
TEST_F(PersonAtTheMachineTest, TheFolderBrowserTakesOnlyAbsoluteFoldersOfTheMachinesDrives) {
    serveRelease();
    const std::vector<std::string> pages = {"dialog 110: check 1025 1", "dialog 110: click 1",
                                            "dialog 113: click 1028", "dialog 113: click 1",
                                            "dialog 117: key return"};
    const std::vector<std::string> refused = {"relative\\path", "C:\\a\\..\\..\\..\\b", "C:\\a<b>|c",
                                              "\\\\srv\\share\\Orvik"};
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed at the terminal" : "given by the script");
        if (!typed)
            useFreshMachine();
        std::vector<std::string> script = pages;
        RunResult run;
        if (typed) {
            wpx::setUiScript(script); // the pages are scripted; the folder browser waits for the person
            run = runInstallerOnTerminal({}, [&refused](TerminalSession &session) {
                ASSERT_TRUE(session.awaitScreen("Browse For Folder")) << session.output();
                for (const std::string &path : refused) {
                    session.type(path);
                    ASSERT_TRUE(session.awaitScreen("Browse For Folder"))
                        << "the browser did not stay open:\n"
                        << session.output();
                    const std::string &shown = session.output();
                    EXPECT_NE(shown.find("(" + path + " cannot be chosen: ",
                                         shown.rfind("== Browse For Folder ==")),
                              std::string::npos)
                        << shown;
                }
                session.type("C:\\Apps\\Orvik");
            });
        } else {
            std::vector<std::string> browse;
            for (const std::string &path : refused)
                browse.push_back("browse: " + path);
            browse.push_back("browse: C:\\Apps\\Orvik");
            script.insert(script.begin() + 3, browse.begin(), browse.end()); // after the click on Change...
            wpx::setUiScript(script);
            run = runInstaller({});
        }
        EXPECT_EQ(run.exitCode, 0) << run.log;
        EXPECT_TRUE(machineFileExists("C:\\Apps\\Orvik\\bin\\orvik.exe")) << run.log;
        EXPECT_FALSE(machineFileExists("C:\\Users\\user\\relative\\path"));
        EXPECT_FALSE(machineFileExists("C:\\b"));
        EXPECT_NE(registryText().find("\"OrvikHome\"=\"C:\\\\Apps\\\\Orvik"), std::string::npos)
            << registryText();
        EXPECT_EQ(recordTexts("BrowseForFolderRefused"), refused);
        EXPECT_EQ(recordTexts("BrowseForFolder"), std::vector<std::string>{"C:\\Apps\\Orvik"});
    }
}

// A link of the welcome page opens in the stand-in web browser of a machine set up with one: its
// address is shown on the terminal and recorded; so is the page the Complete page's Close opens. A
// machine without a browser logs that it has none.
TEST_F(PersonAtTheMachineTest, ALinkOpensInTheStandInBrowserOnlyWhereTheMachineHasOne) {
    const std::string address = "http://www.orvik.com/en/download/privacy.xml";
    serveRelease();
    ASSERT_EQ(runTool(WPXMACHINE_PATH, {"create", machine().dir(), "StandInBrowser=1"}), 0);
    const RunResult run = runInstallerOnTerminal({}, [&](TerminalSession &session) {
        choose(session, "Orvik Setup - Welcome", "link: Click here");
        // The browser's line comes from its own process: before or after the page is shown again.
        ASSERT_TRUE(session.waitFor("(web browser: " + address + ")")) << session.output();
        ASSERT_TRUE(session.choose("Install >")) << session.output();
        ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
        session.type(""); // Return: Close
        ASSERT_TRUE(session.waitFor("(web browser: http://www.orvik.com/verify9/?src=install)"))
            << session.output();
    });
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    EXPECT_EQ(recordTexts("WebBrowser"),
              (std::vector<std::string>{address, "http://www.orvik.com/verify9/?src=install"}));
    EXPECT_EQ(run.log.find("cannot find default browser"), std::string::npos) << run.log;

    useFreshMachine();
    wpx::setUiScript({"dialog 110: link 487001", "dialog 110: click 2", "IDYES"});
    const RunResult without = runInstaller({});
    EXPECT_EQ(without.exitCode, -65);
    EXPECT_NE(without.log.find("cannot find default browser"), std::string::npos) << without.log;
    EXPECT_EQ(recordTexts("WebBrowser"), std::vector<std::string>{});
}

} // namespace
} // namespace e2e
