// The end-of-install sequence: the completion page's options, what is done with the answers, and the
// pane sequence, with a deployment library fixture standing in for the installed runtime's.
#include "wrapper/SecurityPrompts.h"

#include "ProcessFixtures.h"
#include "WrapperTest.h"
#include "wrapper/IDialog.h"
#include "wrapper/OrvikPluginDialog.h"
#include "wrapper/RestoreSecurityDialog.h"
#include "wrapper/SetupComplete.h"
#include "wrapper/WrapperUtils.h"

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Registry paths for seeding carry the hive name in front. A 32-bit process is redirected to
// WOW6432Node when it opens SOFTWARE, so values meant for it are seeded here.
const std::string kVendor32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft";

class SecurityPromptsTest : public WrapperTest {
protected:
    // The machine of the case: the test's own, or one that a table case made.
    wpxtest::TestMachine &current() { return caseMachine ? *caseMachine : machine(); }
    // The new machine is built before the assignment destroys the previous one, so two exist for a
    // moment. The logger is given its file name again each time, once the new machine is in place.
    void useCaseMachine(const std::map<std::string, std::string> &profile = {}) {
        caseMachine = std::make_unique<wpxtest::TestMachine>(profile);
        Logger::getInstance()->setFileName("orvsched.log");
    }
    // The case's machine goes first, while the one of the base fixture still stands, which undoes
    // the set-up in reverse order.
    void TearDown() override {
        caseMachine.reset();
        WrapperTest::TearDown();
    }
    // Writes the request as the string value "1" in registry-file text. The name is a value name
    // under the vendor key, for example FIREFOXRESTART.
    void requestRestart(const char *name) {
        seed("[" + kVendor32 + "]\n\"" + std::string(name) + "\"=\"1\"\n");
    }
    // The root is passed apart from the path here, so this path has to stay the same as kVendor32
    // without its hive name. If only one of them changed, a check that a request is gone would
    // pass for the wrong reason.
    bool restartRequested(const char *name) {
        return valueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\OrvikSoft", name);
    }
    // What the desktop shell stand-in was asked to start, one line per program.
    std::string shellLog() { return wpxtest::readHostFile(current().dir() + "/state/explorer.log"); }
    // Firefox and Internet Explorer registered as their installers register them.
    void registerBrowsers() {
        wpxtest::installExplorer(current());
        // This is registry-file text inside C++ literals. Key names need one level of escaping,
        // while the values need two, because the registry format itself writes a backslash as two.
        seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Mozilla\\Mozilla "
             "Firefox]\n\"CurrentVersion\"=\"60.0\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Mozilla\\Mozilla Firefox\\60.0\\Main]\n"
             "\"Install Directory\"=\"C:\\\\Program Files\\\\Mozilla Firefox\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App "
             "Paths\\IEXPLORE.EXE]\n@=\"C:\\\\Program Files\\\\Internet Explorer\\\\iexplore.exe\"\n");
        // These paths have to match the folders and files named in the registry text, or a browser
        // would be registered without a program to start.
        wpxtest::installFixture(current(), "C:\\Program Files\\Mozilla Firefox\\firefox.exe");
        wpxtest::installFixture(current(), "C:\\Program Files\\Internet Explorer\\iexplore.exe");
        wpxtest::installFixture(current(), "C:\\Program Files\\Test Browser\\browser.exe");
        // The default browser is found in two steps: the default value of .html names a class, and
        // the open command of that class names the program. The inner quotes keep the blanks in
        // the path together, and %1 takes the address.
        seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.html]\n@=\"TestBrowserHTML\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\TestBrowserHTML\\shell\\open\\command]\n"
             "@=\"\\\"C:\\\\Program Files\\\\Test Browser\\\\browser.exe\\\" \\\"%1\\\"\"\n");
    }
    // Waits up to three seconds for the shell to have been asked for something containing text.
    bool shellStarted(const std::string &text) {
        // Starting a program is asynchronous, so the log is read afresh on each of up to 300 turns
        // with 10 ms between them. The whole log is searched, so a start made earlier on the same
        // machine counts as well.
        for (int i = 0; i < 300; ++i) {
            if (shellLog().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // Null until a case asks for a machine of its own; until then current() gives the one of the
    // base fixture.
    std::unique_ptr<wpxtest::TestMachine> caseMachine;
};

TEST_F(SecurityPromptsTest, CompletionOptionsFollowTheArgumentsTheRestartRequestsAndTheMachine) {
    struct Case {
        const char *name;
        std::map<std::string, std::string> profile;
        // Value names seeded under the vendor key before the options are computed; an empty list
        // means no browser asked for a restart.
        std::vector<const char *> restartValues;
        bool showVerifyPage;
        // A number going in and a text coming out: 11 is expected as "SP11" with a sponsor, while
        // 0 and -2 both give no sponsor and an empty text.
        int sponsorCode;
        bool firefoxRestart, ieRestart, offerRestart, showVerifyText, hasSponsor;
        const char *sponsorText;
    };
    // A pending restart takes the place of the verify text: with FIREFOXRESTART alone,
    // offerRestart is true and showVerifyText false although the verify page was wanted. Being
    // offline or running as a 64-bit installer also removes the text, without offering a restart.
    const Case cases[] = {
        {"plain", {}, {}, true, 0, false, false, false, true, false, ""},
        {"verify page not wanted", {}, {}, false, 0, false, false, false, false, false, ""},
        {"firefox restart", {}, {"FIREFOXRESTART"}, true, 0, true, false, true, false, false, ""},
        {"both restarts", {}, {"FIREFOXRESTART", "IERESTART"}, true, 0, true, true, true, false, false, ""},
        {"offline", {{"Online", "0"}}, {}, true, 0, false, false, false, false, false, ""},
        {"64-bit installer", {{"ProcessBits", "64"}}, {}, true, 0, false, false, false, false, false, ""},
        {"sponsor", {}, {}, true, 11, false, false, false, true, true, "SP11"},
        {"no offer", {}, {}, true, -2, false, false, false, true, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useCaseMachine(c.profile);
        // A 64-bit process sees the registry without redirection, so its vendor key has no
        // WOW6432Node part.
        const std::string vendor =
            c.profile.count("ProcessBits") ? "HKEY_LOCAL_MACHINE\\SOFTWARE\\OrvikSoft" : kVendor32;
        for (const char *value : c.restartValues)
            seed("[" + vendor + "]\n\"" + std::string(value) + "\"=\"1\"\n");
        SetupCompleteData data;
        data.hasSponsor = true; // every option is set afresh
        // The second and fourth arguments are true in all cases, and showBack and
        // showSecurityLevel are expected true in all cases below. restartBrowser is expected true
        // even where no restart is offered, so it is only a preset answer and offerBrowserRestart
        // tells whether it was asked.
        InitSetupCompleteData(data, true, c.showVerifyPage, true, c.sponsorCode);
        EXPECT_EQ(c.firefoxRestart, data.firefoxRestart);
        EXPECT_EQ(c.ieRestart, data.ieRestart);
        EXPECT_EQ(c.offerRestart, data.offerBrowserRestart);
        EXPECT_EQ(c.showVerifyText, data.showVerifyText);
        EXPECT_EQ(c.hasSponsor, data.hasSponsor);
        EXPECT_EQ(c.sponsorText, data.sponsorCode);
        EXPECT_TRUE(data.restartBrowser);
        EXPECT_TRUE(data.showBack);
        EXPECT_TRUE(data.showSecurityLevel);
    }
}

TEST_F(SecurityPromptsTest, DeclinedRestartForgetsTheRequestsAndLeavesTheBrowsersAlone) {
    registerBrowsers();
    requestRestart("FIREFOXRESTART");
    requestRestart("IERESTART");
    SetupCompleteData data;
    // The requests have to be in the registry before this call, which reads them to decide on the
    // offer. The answer is changed only afterwards, because the call presets restartBrowser to
    // true.
    InitSetupCompleteData(data, false, true, false, 0);
    ASSERT_TRUE(data.offerBrowserRestart);
    data.restartBrowser = false;
    ProcessSetupCompleteData(data, "orvxpi");
    // Declining uses the requests up too; if they stayed, the next run would offer the same
    // restart again.
    EXPECT_FALSE(restartRequested("FIREFOXRESTART"));
    EXPECT_FALSE(restartRequested("IERESTART"));
    // That nothing starts cannot be waited for, so a late start gets 300 ms to reach the log
    // before the log is expected to be empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ("", shellLog());
}

TEST_F(SecurityPromptsTest, AcceptedRestartRestartsTheBrowsersWithoutTheVerifyPage) {
    registerBrowsers();
    requestRestart("FIREFOXRESTART");
    SetupCompleteData data;
    InitSetupCompleteData(data, false, true, false, 0);
    // The preset answer is left as it is, which stands for a user who closes the page with the box
    // ticked.
    ASSERT_TRUE(data.restartBrowser);
    ProcessSetupCompleteData(data, "orvxpi");
    EXPECT_FALSE(restartRequested("FIREFOXRESTART"));
    // Firefox comes back once, from the restart (with the verify page as its start page); the verify
    // step itself opens nothing more.
    EXPECT_TRUE(shellStarted("firefox.exe"));
    // Leaves time for a second start to be logged; without the pause the count below could be
    // taken too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string log = shellLog();
    // The first and the last match are at the same place only if there is one match. Both would
    // also be equal with no match at all, which the wait for firefox.exe above rules out.
    EXPECT_EQ(log.find("firefox.exe"), log.rfind("firefox.exe")) << log;
}

TEST_F(SecurityPromptsTest, VerifyPageOpensInTheBrowserOfTheInstallMethod) {
    // The method is matched without regard to case: ORVXPI leads to Firefox here, and the other
    // tests write it in small letters. For orvweb the program registered for .html is expected.
    const struct {
        const char *method;
        const char *program;
    } cases[] = {{"ORVXPI", "firefox.exe"}, {"orvcab", "iexplore.exe"}, {"orvweb", "browser.exe"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        // Each method gets an empty shell log; on a shared machine the address logged for the
        // first method would satisfy the check for the later ones.
        useCaseMachine();
        registerBrowsers();
        SetupCompleteData data;
        InitSetupCompleteData(data, false, true, false, 0);
        ASSERT_TRUE(data.showVerifyText);
        ProcessSetupCompleteData(data, c.method);
        EXPECT_TRUE(shellStarted(c.program));
        // No second wait is needed, since the address is looked for in the log that has just been
        // seen to contain the program.
        EXPECT_NE(std::string::npos, shellLog().find(release::verifyPageUrl)) << shellLog();
    }
}

// A pane that answers from a list and records that it was shown.
class ScriptedPane : public IDialog {
public:
    // The list of shown panes is held by reference and shared by the panes of a case, so their
    // order ends up in one place; it has to outlive them. The answers are the pane's own copy.
    ScriptedPane(char name, std::vector<char> &shown, std::vector<int> answers)
        : name(name), shown(shown), answers(std::move(answers)) {}
    int Show() override {
        // Recorded before the answer is chosen, so a showing that the case did not expect still
        // appears in the list.
        shown.push_back(name);
        // A pane shown more often than planned answers with Cancel, so a wrong sequence ends
        // instead of looping. If Back on the first pane showed it again, the case would record
        // "aa" instead of "a".
        if (next >= answers.size())
            return IDCANCEL;
        return answers[next++];
    }

private:
    char name;
    std::vector<char> &shown;
    std::vector<int> answers;
    size_t next = 0;
};

TEST_F(SecurityPromptsTest, PanesMoveOnGoBackRepeatAndEnd) {
    // The answers are end codes: 1 goes on, 1029 goes back, 2 closes or cancels and -1 stands for
    // a pane that could not be shown. In the second case a gives 1, b gives 1029, a gives its
    // second 1, b its second 1 and c gives 2, hence "ababc".
    const struct {
        const char *name;
        std::vector<int> a, b, c;
        const char *shown;
    } cases[] = {
        {"all next, close", {1}, {1}, {2}, "abc"},
        {"back from the second shows the first again", {1, 1}, {1029, 1}, {2}, "ababc"},
        {"back from the first ends", {1029}, {}, {}, "a"},
        {"cancel on the second ends", {1}, {2}, {}, "ab"},
        {"an unknown code shows the same pane again", {1}, {7, 1}, {2}, "abbc"},
        {"next from the last ends", {1}, {1}, {1}, "abc"},
        {"a pane that cannot be shown ends", {1}, {-1}, {}, "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The list and the panes are made anew for each case, so each pane starts at its first
        // answer. They are passed by address and live until the sequence has returned.
        std::vector<char> shown;
        ScriptedPane a('a', shown, c.a), b('b', shown, c.b), cc('c', shown, c.c);
        ShowDialogs({&a, &b, &cc});
        EXPECT_EQ(c.shown, std::string(shown.begin(), shown.end()));
    }
}

// The installed runtime with the deployment library fixture in its bin folder.
const char *const kHome = "C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93";

// The fixture library is not there from the start: a test that leaves out installRuntime() runs
// against a runtime whose library cannot be loaded.
class DeploymentTest : public SecurityPromptsTest {
protected:
    // The answers go into a text file beside the library, one "kind=answer" line per question.
    // "2=1" brings up the restore page (120), while an empty text leaves only the completion page
    // (117).
    void installRuntime(const std::string &answers) {
        wpxtest::copyProgram(current(), WPX_OVMWEB_FIXTURE, std::string(kHome) + "\\bin\\ovmweb.dll");
        wpxtest::copyProgram(current(), WPX_OVM_CRT_FIXTURE, std::string(kHome) + "\\bin\\msvcr100.dll");
        wpxtest::writeHostFile(current().host(std::string(kHome) + "\\bin\\ovmweb-answers.txt"), answers);
    }
    // The query kinds the library was asked, in order (the request word set to 1 among words 6 to 9).
    std::string queries() {
        std::istringstream calls(
            wpxtest::readHostFile(current().host(std::string(kHome) + "\\bin\\ovmweb-calls.txt")));
        std::string kinds;
        for (std::string line; std::getline(calls, line);) {
            std::vector<int> words;
            // The 8 is the length of "request=", so what remains starts at the first of the
            // comma-separated words.
            std::istringstream request(line.substr(line.find("request=") + 8));
            for (std::string word; std::getline(request, word, ',');)
                words.push_back(std::stoi(word));
            // Kind 1 is word 6 and kind 4 is word 9, so a request with a 1 in word 8 adds "3". The
            // size check comes before the index and leaves out requests that do not have exactly
            // 11 words.
            for (int kind = 1; kind <= 4; ++kind)
                if (words.size() == 11 && words[5 + kind] == 1)
                    kinds += static_cast<char>('0' + kind);
        }
        return kinds;
    }
};

TEST_F(DeploymentTest, RestoreAnswerClearsOrResetsTheEarlierDecisions) {
    installRuntime("");
    RestoreSecurityData restore;
    // The restore flag starts out set, so this first call is the one for the ticked box and asks
    // for kind 3. The second call, with the flag cleared, asks for kind 4, which gives "34".
    ProcessRestoreSecurityData(kHome, restore);
    restore.restore = false;
    ProcessRestoreSecurityData(kHome, restore);
    EXPECT_EQ("34", queries());
    const std::string log = readLog();
    EXPECT_NE(std::string::npos,
              log.find("Checkbox for restoreSecurityPrompts is selected. Calling deploy to "
                       "doClearUserPreviousDecisions..."));
    EXPECT_NE(std::string::npos,
              log.find("Checkbox for restoreSecurityPrompts is NOT selected. Calling deploy "
                       "to doResetUserPreviousDecisions..."));
}

// No runtime is installed here, so loading the library from the folder fails. The call still has
// to return normally and leave the reason in the log.
TEST_F(DeploymentTest, RuntimeWithoutItsDeploymentLibraryIsLoggedAndChangesNothing) {
    RestoreSecurityData restore;
    ProcessRestoreSecurityData(kHome, restore);
    EXPECT_NE(
        std::string::npos,
        readLog().find("DeployLibLoaderError in DeployLibLoader constructor Failed to load Deploy library"));
}

// The pages' end codes in the order they ended, as "<template>:<code>" separated by blanks.
std::string pageEnds() {
    std::string ends;
    // The whole transcript is read on each call, so pages of several sequences in one test add up:
    // two completion pages closed in turn give "117:2 117:2".
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "DialogEnd")
            ends +=
                (ends.empty() ? "" : " ") + std::to_string(record.type) + ":" + std::to_string(record.answer);
    return ends;
}

// The text of the last record of that kind and template.
std::string lastRecord(const char *kind, UINT type) {
    // Later matches overwrite earlier ones, so a page shown twice gives its second showing. The
    // text stays empty if there is no match, and then a check that something is absent passes;
    // such checks need another one that the page was shown.
    std::string text;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == kind && record.type == type)
            text = record.text;
    return text;
}

TEST_F(DeploymentTest, AllThreePanesWithBackAndTheRestoreAnswerApplied) {
    installRuntime("1=0\n2=1\n");
    // The lines are used up in order: Next on the notice, Back on the restore page, Next again,
    // then box 6001 is cleared before Next, and the last page is closed. Box 6001 is the restore
    // answer.
    wpx::setUiScript({"dialog 119: click 1", "dialog 120: click 1029", "dialog 119: click 1",
                      "dialog 120: check 6001 0", "dialog 120: click 1", "dialog 117: click 2"});
    FinishUIInstallationWithSecurityPrompts(kHome, true, false, "orvxpi", 0);
    // Both showings of page 119 are listed, with the 1029 that led back to it between them.
    EXPECT_EQ("119:1 120:1029 119:1 120:1 117:2", pageEnds());
    EXPECT_EQ("124", queries()); // the two questions, then the reset of the unticked box
    // The plug-in notice first: Back on the restore page, and the completion page's Back, are shown.
    EXPECT_NE(std::string::npos, lastRecord("Dialog", 120).find("1029 Back"));
    EXPECT_NE(std::string::npos, lastRecord("Dialog", 117).find("1029 Back"));
    // With the plug-in disabled no verify page is offered.
    EXPECT_EQ(std::string::npos, lastRecord("Dialog", 117).find("3039"));
    const std::string log = readLog();
    EXPECT_NE(std::string::npos, log.find("Adding OrvikPlugin pane. It will be shown."));
    // The two blanks after "Adding" belong to the logged text, so they have to stay for the search
    // to match.
    EXPECT_NE(std::string::npos, log.find("Adding  RestoreSecurity pane. It will be shown."));
    EXPECT_NE(std::string::npos, log.find("The Setup Complete dialog is closed"));
}

TEST_F(DeploymentTest, WithoutEarlierDecisionsOnlyTheCompletionPageAndNoRestoreAction) {
    installRuntime("");
    wpx::setUiScript({"dialog 117: click 2"});
    FinishUIInstallationWithSecurityPrompts(kHome, false, false, "", 0);
    EXPECT_EQ("117:2", pageEnds());
    // Both questions are asked even though neither leads to a page. There is no 3 or 4 because the
    // restore page was not shown and so gave no answer to act on.
    EXPECT_EQ("12", queries());
    // The completion page is the first of the sequence here, so there is nothing to go back to.
    EXPECT_EQ(std::string::npos, lastRecord("Dialog", 117).find("1029 Back")) << lastRecord("Dialog", 117);
}

TEST_F(DeploymentTest, RestorePageIgnoresEscapeAndCloseAndItsTickedBoxClearsTheDecisions) {
    installRuntime("2=1\n");
    // The restore page ignores Escape and its close box; only its buttons end it.
    wpx::setUiScript(
        {"dialog 120: key escape", "dialog 120: close", "dialog 120: click 1", "dialog 117: click 2"});
    FinishUIInstallationWithSecurityPrompts(kHome, false, false, "", 0);
    // One end record for page 120 shows that the key and the close box ended nothing; otherwise a
    // different code would stand here.
    EXPECT_EQ("120:1 117:2", pageEnds());
    EXPECT_EQ("123", queries()); // the box stayed ticked: the decisions are cleared
}

// With no library to ask, neither optional page is added, but the failure must not keep the
// completion page from being shown.
TEST_F(DeploymentTest, RuntimeWithoutDeploymentLibraryShowsOnlyTheCompletionPage) {
    wpx::setUiScript({"dialog 117: click 2"});
    FinishUIInstallationWithSecurityPrompts(kHome, false, false, "", 0);
    EXPECT_EQ("117:2", pageEnds());
    EXPECT_NE(
        std::string::npos,
        readLog().find("DeployLibLoaderError in DeployLibLoader constructor Failed to load Deploy library"));
}

TEST_F(SecurityPromptsTest, CompletionPageTitleFollowsTheSponsor) {
    // The title depends on the flag and on the whole code: "sp14" counts despite its small
    // letters, "SP1" gets the plain title although "SP11" begins with it, and "SP12" has the flag
    // cleared.
    const struct {
        const char *code;
        bool hasSponsor;
        const char *title;
    } cases[] = {
        {"sp14", true, "3049 You have successfully installed Orvik and the sponsor's software"},
        {"SP11", true, "3049 You have successfully installed Orvik and the sponsor's browser add-on"},
        {"SP1", true, "3037 You have successfully installed Orvik"},
        {"SP12", false, "3037 You have successfully installed Orvik"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        useCaseMachine();
        SetupCompleteData data;
        data.hasSponsor = c.hasSponsor;
        data.sponsorCode = c.code;
        CSetupComplete page(data);
        wpx::setUiScript({"dialog 117: click 2"});
        EXPECT_EQ(2, page.Show());
        const std::string shown = lastRecord("Dialog", 117);
        EXPECT_NE(std::string::npos, shown.find(c.title)) << shown;
        // The two titles are separate controls, and only one may be shown. The fourth character
        // tells them apart: '7' in 3037 means that 3049 must be absent, and '9' in 3049 means that
        // 3037 must be.
        EXPECT_EQ(std::string::npos, shown.find(c.title[3] == '7' ? "3049" : "3037")) << shown;
    }
}

TEST_F(SecurityPromptsTest, RestartQuestionIsAskedOnlyOnCloseWithTheBoxCleared) {
    // The last script entry, IDOK or IDCANCEL, answers the message box. OK sets the restart again
    // despite the cleared box, Cancel leaves it off, and the page ends with 2 in both cases. Back
    // ends the page with no question and keeps the box as it was left.
    const struct {
        const char *name;
        std::vector<std::string> script;
        int end;
        bool restart;
        bool asked;
    } cases[] = {
        {"ticked box", {"dialog 117: click 2"}, 2, true, false},
        {"cleared, OK", {"dialog 117: check 3044 0", "dialog 117: click 2", "IDOK"}, 2, true, true},
        {"cleared, Cancel", {"dialog 117: check 3044 0", "dialog 117: click 2", "IDCANCEL"}, 2, false, true},
        {"Back", {"dialog 117: check 3044 0", "dialog 117: click 1029"}, 1029, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The Back case expects no message box although the cases before it had one, so each case
        // needs a transcript of its own.
        useCaseMachine();
        SetupCompleteData data;
        data.showBack = true;
        data.offerBrowserRestart = true;
        data.restartBrowser = true;
        // The page writes its answers back into data, which is read after Show(), so data has to
        // live as long as the page.
        CSetupComplete page(data);
        wpx::setUiScript(c.script);
        EXPECT_EQ(c.end, page.Show());
        EXPECT_EQ(c.restart, data.restartBrowser);
        bool asked = false;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == "MessageBox") {
                asked = true;
                EXPECT_EQ("Orvik Setup - Restart Browser", record.caption);
                // The second button is the default, so pressing Enter at once chooses Cancel and
                // leaves the browsers running.
                EXPECT_EQ(static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2), record.type);
            }
        EXPECT_EQ(c.asked, asked);
    }
}

TEST_F(SecurityPromptsTest, CompletionPageShowsOnlyTheNotesThatApply) {
    // The options not set here keep their defaults, which must all be off for the other notes to
    // stay hidden.
    SetupCompleteData data;
    data.showVerifyText = true;
    CSetupComplete page(data);
    wpx::setUiScript({"dialog 117: click 2"});
    EXPECT_EQ(2, page.Show());
    const std::string shown = lastRecord("Dialog", 117);
    EXPECT_NE(std::string::npos, shown.find("3039 When you click close")) << shown;
    // A control's text starts on a line of its own with its number. The line break before and the
    // blank after keep the same digits inside another text from being taken for the control.
    for (const char *hidden : {"3044", "3043", "3045", "3046", "1029", "3050"})
        EXPECT_EQ(std::string::npos, shown.find(std::string("\n") + hidden + " ")) << hidden << "\n" << shown;
}

TEST_F(SecurityPromptsTest, PluginNoticeEndsOnlyWithNext) {
    COrvikPluginDialog page;
    // The first two entries must leave the page open, or the click would have no page to act on
    // and the end code would not be 1.
    wpx::setUiScript({"dialog 119: key escape", "dialog 119: close", "dialog 119: click 1"});
    EXPECT_EQ(1, page.Show());
    EXPECT_EQ("119:1", pageEnds());
}

TEST_F(SecurityPromptsTest, ReducedSequenceShowsTheCompletionPageWithBack) {
    wpxtest::installExplorer(current());
    wpx::setUiScript({"dialog 117: click 2"});
    // No runtime is installed and no folder is given: this way to the completion page does not
    // depend on the deployment library.
    ShowSetupCompleteOnly(false, true);
    EXPECT_EQ("117:2", pageEnds());
    const std::string shown = lastRecord("Dialog", 117);
    EXPECT_NE(std::string::npos, shown.find("1029 Back")) << shown;
    EXPECT_NE(std::string::npos,
              shown.find("3045 The security level has been set to a minimum value of High."))
        << shown;
}

TEST_F(SecurityPromptsTest, PageLinksOpenTheirPagesInTheDefaultBrowser) {
    registerBrowsers();
    SetupCompleteData complete;
    // Link 3046 goes with the security level note and is absent without this flag, so the script
    // could not click it.
    complete.showSecurityLevel = true;
    CSetupComplete completePage(complete);
    RestoreSecurityData restore;
    CRestoreSecurityDialog restorePage(restore);
    // Following a link does not end a page: both links on page 117 are clicked before the click on
    // 2 ends it. One script serves both pages, so they have to be shown in this order.
    wpx::setUiScript({"dialog 117: click 3041", "dialog 117: click 3046", "dialog 117: click 2",
                      "dialog 120: link 6005", "dialog 120: click 1"});
    EXPECT_EQ(2, completePage.Show());
    EXPECT_EQ(1, restorePage.Show());
    EXPECT_TRUE(shellStarted("update_settings.html"));
    EXPECT_TRUE(shellStarted("/securityminvalue/"));
    EXPECT_TRUE(shellStarted("restore_security_prompts.html"));
}

TEST_F(DeploymentTest, WithoutAFolderTheRegisteredRuntimeOfThisReleaseIsAsked) {
    // Two closings, because the script is set once for the two sequences below.
    wpx::setUiScript({"dialog 117: click 2", "dialog 117: click 2"});
    // At this point neither an argument nor the registry gives a folder. That is logged, and the
    // completion page is shown all the same.
    FinishUIInstallationWithSecurityPrompts("", false, false, "", 0);
    EXPECT_NE(std::string::npos, readLog().find("Cannot determine OrvikHome"));

    installRuntime("");
    // The folder is written into registry-file text, so each of its backslashes is doubled first.
    // The pattern literal is a regular expression for one backslash and the replacement is two:
    // C:\Program becomes C:\\Program.
    seed("[" + kVendor32 + "\\Orvik Runtime Environment\\1.8.0_93]\n\"OrvikHome\"=\"" +
         std::regex_replace(kHome, std::regex("\\\\"), "\\\\") + "\"\n");
    FinishUIInstallationWithSecurityPrompts("", false, false, "", 0);
    EXPECT_EQ("117:2 117:2", pageEnds());
    // Both questions come from the second sequence; the first had no folder and so no library to
    // ask.
    EXPECT_EQ("12", queries());
}

} // namespace
