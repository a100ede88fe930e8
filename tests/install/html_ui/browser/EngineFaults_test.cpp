// The web-browser control on an engine that misbehaves (tests/fixtures/fakeengine): what it sends
// is checked and dropped or ends the engine, an engine that dies or falls silent ends the page's
// show, its output is bounded, and nothing of it outlives the failure; and the one engine that the
// controls of a process share.
#include "BrowserPageTest.h"
#include "TerminalSession.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace browsertest;

namespace {

class EngineFaultTest : public BrowserPageTest {
protected:
    void SetUp() override {
        BrowserPageTest::SetUp();
        htmltest::registerTestPages();
        // The load limit (90 s of machine time) passes in 0.9 s.
        machine().reprofile({{"BrowserEngine", WPX_FAKE_ENGINE}, {"TimeScale", "100"}});
    }
    void TearDown() override {
        wpx::BrowserEngine::setAnswerLimit(std::chrono::seconds(90));
        BrowserPageTest::TearDown();
    }
    static std::string title(RecordingDialog &dialog) {
        VARIANT result;
        VariantInit(&result);
        dialog.browserWindow()->execScript(&result, "document.title");
        const std::string text =
            result.vt == VT_BSTR ? tstrings::wideToUtf8(wpx::bstrText(result.bstrVal)) : "";
        VariantClear(&result);
        return text;
    }
    // The helpers below act on the current machine: the test's, or one a test makes of its own.
    void misbehave(const std::string &setting) {
        std::ofstream(wpx::machineDir() + "/state/fakeengine.txt") << setting << "\n";
    }
    // The lines of the fake engine's log: its starts, pages, navigations and closes.
    std::vector<std::string> engineLog() {
        std::vector<std::string> lines;
        std::ifstream file(wpx::machineDir() + "/state/fakeengine.log");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    bool logged(const std::string &line) {
        const std::vector<std::string> lines = engineLog();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Waits (at most 10 s) for the engine to log the line.
    bool awaitLogged(const std::string &line) {
        for (int look = 0; look < 1000 && !logged(line); ++look)
            usleep(10000);
        return logged(line);
    }
    // The engine logs in the machine's state, by name.
    std::map<std::string, std::string> engineLogs() {
        std::map<std::string, std::string> logs;
        std::error_code ignored;
        for (const auto &entry :
             std::filesystem::directory_iterator(wpx::machineDir() + "/state/engine", ignored))
            if (entry.path().extension() == ".log")
                logs[entry.path().filename().string()] = wpxtest::readHostFile(entry.path().string());
        return logs;
    }
    std::vector<std::string> starts() {
        std::vector<std::string> found;
        for (const std::string &line : engineLog())
            if (line.rfind("start ", 0) == 0)
                found.push_back(line.substr(6));
        return found;
    }
};

enum class Outcome {
    Loads,          // the message is dropped: the page loads and the engine goes on answering
    FirstShowFails, // the engine ends: the first show ends as for a page that cannot be loaded
    ShownPageCloses // the engine ends under a page that was shown: its window is closed
};

struct FaultCase {
    const char *setting;
    Outcome outcome;
};

TEST_F(EngineFaultTest, WhatTheEngineSendsNeverCrashesOrHangsThePage) {
    const FaultCase cases[] = {
        {R"(send 1 {"id":"abc"})", Outcome::FirstShowFails},
        {"send 1 42", Outcome::Loads},
        {"send 1 [1,2,3]", Outcome::Loads},
        {R"(send 1 {"method":5})", Outcome::Loads},
        {R"(send 1 {"method":"Fetch.requestPaused","params":7,"sessionId":"$SESSION"})", Outcome::Loads},
        {R"(send 1 {"method":"Fetch.requestPaused","params":{"requestId":"r","request":5},"sessionId":"$SESSION"})",
         Outcome::Loads},
        {R"(send 1 {"method":"Page.frameNavigated","params":{},"sessionId":"$SESSION"})", Outcome::Loads},
        {R"(send 1 {"method":"Runtime.exceptionThrown","params":{"exceptionDetails":3},"sessionId":"$SESSION"})",
         Outcome::Loads},
        {"deep 1", Outcome::Loads},
        {"die 1", Outcome::FirstShowFails},
        {"flood 1", Outcome::FirstShowFails},
        {"die 2", Outcome::ShownPageCloses},
        {"die-after-shot 1", Outcome::ShownPageCloses},
    };
    // No row waits for the page's load limit: at the clock's own pace a row that is slow (a flood, a
    // sanitizer's build) does not reach it, so its engine is never taken for a silent one, which
    // would not be started again for the rows after it. A rewritten profile keeps only the keys every
    // profile has: the fake engine is named again.
    machine().reprofile({{"BrowserEngine", WPX_FAKE_ENGINE}, {"TimeScale", "1"}});
    for (const FaultCase &fault : cases) {
        SCOPED_TRACE(fault.setting);
        misbehave(fault.setting);
        wpx::setUiScript({});
        RecordingDialog dialog(htmltest::kPage);
        switch (fault.outcome) {
        case Outcome::Loads:
            ASSERT_NO_THROW(dialog.show());
            EXPECT_EQ(title(dialog), "Fake page") << "the engine goes on answering";
            break;
        case Outcome::FirstShowFails:
            EXPECT_EQ(dialog.showModal(), 1);
            EXPECT_EQ(engineProcesses(), std::vector<std::string>{});
            break;
        case Outcome::ShownPageCloses:
            if (std::string(fault.setting).find(" 2") != std::string::npos) {
                dialog.show();
                dialog.hide();
            }
            EXPECT_EQ(dialog.showModal(), 1);
            EXPECT_EQ(engineProcesses(), std::vector<std::string>{});
            break;
        }
    }
}

// An engine that falls silent costs its time limit once: the process starts no other for its later
// pages, which fail at once, and the silent engine's log says why each was refused.
struct SilenceCase {
    const char *setting;
    bool firstMade;       // the first control is made before the engine falls silent (its load fails)
    bool firstShown;      // its page loads before the engine falls silent (at the page's next load)
    const char *noAnswer; // what the engine did not answer
};

TEST_F(EngineFaultTest, AnEngineThatFellSilentIsNotStartedAgain) {
    // The command limit is real time: a shorter one here, so that the engine's silence from its
    // start is seen soon. The fake engine answers every other command at once.
    wpx::BrowserEngine::setAnswerLimit(std::chrono::seconds(2));
    const SilenceCase cases[] = {
        {"silent 0", false, false, "the browser engine did not answer Target.createTarget in time"},
        {"silent 1", true, false, "did not load within 90 s"},
        {"silent 2", true, true, "did not load within 90 s"},
    };
    for (const SilenceCase &silence : cases) {
        SCOPED_TRACE(silence.setting);
        wpxtest::TestMachine own({{"BrowserEngine", WPX_FAKE_ENGINE}, {"TimeScale", "100"}});
        wpx::setUiScript({});
        misbehave(silence.setting);
        for (int control = 1; control <= 3; ++control) {
            SCOPED_TRACE("control " + std::to_string(control));
            RecordingDialog dialog(htmltest::kPage);
            // A control that cannot be made fails the dialog's show.
            bool made = true;
            int result = 0;
            try {
                if (control == 1 && silence.firstShown) {
                    dialog.show();
                    dialog.hide();
                }
                result = dialog.showModal();
            } catch (const std::exception &) {
                made = false;
            }
            EXPECT_EQ(made, control == 1 && silence.firstMade);
            if (made) {
                EXPECT_EQ(result, 1);
            }
            EXPECT_EQ(processesNaming(own.dir() + "/state/engine/"), std::vector<std::string>{});
        }
        EXPECT_EQ(starts().size(), 1u);
        const std::map<std::string, std::string> logs = engineLogs();
        ASSERT_EQ(logs.size(), 1u);
        const std::string &log = logs.begin()->second;
        EXPECT_NE(log.find(silence.noAnswer), std::string::npos) << log;
        size_t refused = 0;
        for (size_t at = 0; (at = log.find("wpx: a page asked for an engine: ", at)) != std::string::npos;
             ++at)
            ++refused;
        EXPECT_EQ(refused, 2u) << log;
    }
}

// An engine that dies is no silent one: each control starts another.
TEST_F(EngineFaultTest, AnEngineThatDiedIsStartedAgainForEachControl) {
    misbehave("die 1");
    for (int control = 1; control <= 3; ++control) {
        RecordingDialog dialog(htmltest::kPage);
        EXPECT_EQ(dialog.showModal(), 1);
    }
    EXPECT_EQ(starts().size(), 3u);
    EXPECT_EQ(engineProcesses(), std::vector<std::string>{});
}

// A page's first host call may reach the control before the engine says that the page has replaced
// the one before: it is recorded for the page that made it.
TEST_F(EngineFaultTest, AHostCallIsRecordedForThePageThatMadeIt) {
    misbehave("call-first 1");
    RecordingDialog dialog(htmltest::kPage);
    dialog.show();
    const std::vector<wpx::UiRecord> calls = records("PageCall");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, htmltest::kPage);
    EXPECT_EQ(calls[0].text, "getLocale()");
    // The page's record comes before its call's.
    EXPECT_EQ(texts(records("Page", htmltest::kPage)).size(), 1u);
    std::vector<std::string> kinds;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "Page" || record.kind == "PageCall")
            kinds.push_back(record.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"Page", "PageCall"}));
}

// A call is recorded for the page that the engine says its frame shows, whatever the call says of
// itself; a page that goes to another page by itself has that page's record, and its calls are that
// page's, also when a call comes before the engine's word that the new page is shown.
struct TranscriptCase {
    const char *setting;
    std::vector<std::string> records; // kind and page of the Page and PageCall records, in order
};

TEST_F(EngineFaultTest, TheTranscriptFollowsThePageTheEngineShows) {
    const std::string page = htmltest::kPage, other = htmltest::kOtherPage;
    const TranscriptCase cases[] = {
        {"call-as 1 engine_other.html", {"Page " + page, "PageCall " + page}},
        {"goto 1 engine_other.html", {"Page " + page, "Page " + other, "PageCall " + other}},
        {"goto-call-first 1 engine_other.html", {"Page " + page, "Page " + other, "PageCall " + other}},
    };
    for (const TranscriptCase &fault : cases) {
        SCOPED_TRACE(fault.setting);
        wpxtest::TestMachine own({{"BrowserEngine", WPX_FAKE_ENGINE}, {"TimeScale", "100"}});
        misbehave(fault.setting);
        RecordingDialog dialog(htmltest::kPage);
        dialog.show();
        std::vector<std::string> seen;
        for (int look = 0; look < 1000 && seen.size() < fault.records.size(); ++look) {
            if (look > 0)
                usleep(10000);
            seen.clear();
            for (const wpx::UiRecord &record : wpx::readUiTranscript())
                if (record.kind == "Page" || record.kind == "PageCall")
                    seen.push_back(record.kind + " " + record.caption);
        }
        EXPECT_EQ(seen, fault.records);
        for (const wpx::UiRecord &record : records("Page", other)) {
            EXPECT_EQ(record.type, 1u);
            EXPECT_EQ(record.text.substr(0, 6), "res://");
            EXPECT_EQ(record.text.substr(record.text.rfind('/') + 1), other);
        }
        for (const wpx::UiRecord &record : records("PageCall"))
            EXPECT_EQ(record.text, "getLocale()");
    }
}

// What a killed program's engine left in the machine's state goes with the next start; what a live
// process has there stays.
TEST_F(EngineFaultTest, ProfileFoldersOfProcessesThatNoLongerExistAreRemoved) {
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string engines = machine().dir() + "/state/engine/";
    const std::string dead = engines + std::to_string(gone) + "-1";
    const std::string live = engines + std::to_string(getppid()) + "-3";
    const std::string other = engines + "notes-1";
    for (const std::string &folder : {dead, live, other}) {
        std::filesystem::create_directories(folder + "/Default");
        std::ofstream(folder + "/Default/Preferences") << "{}";
    }
    RecordingDialog dialog(htmltest::kPage);
    dialog.show();
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live + "/Default/Preferences"));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(EngineFaultTest, TwoControlsHaveAPageEachInOneEngine) {
    auto first = std::make_unique<RecordingDialog>(htmltest::kPage);
    RecordingDialog second(htmltest::kOtherPage);
    first->show();
    second.show();
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_TRUE(logged("page T1") && logged("page T2"));
    first.reset();
    EXPECT_TRUE(awaitLogged("close T1")) << "the page ends with its control";
    EXPECT_FALSE(logged("close T2"));
    EXPECT_EQ(title(second), "Fake page");
    EXPECT_EQ(engineProcesses().size(), 1u);
}

TEST_F(EngineFaultTest, AControlClosedWhileAnotherLoadsLeavesThatLoadAlone) {
    auto first = std::make_unique<RecordingDialog>(htmltest::kPage);
    first->show();
    // The second page's load completes only after the engine's next command: the first page's close.
    misbehave("hold 1");
    RecordingDialog second(htmltest::kOtherPage);
    std::thread loading([&] { second.show(); });
    EXPECT_TRUE(awaitLogged("navigate T2"));
    EXPECT_EQ(second.loadCount(), 0);
    first.reset();
    loading.join();
    EXPECT_TRUE(awaitLogged("close T1"));
    EXPECT_EQ(second.loadCount(), 1);
    EXPECT_EQ(title(second), "Fake page");
}

// A command that cannot be written ends the engine at once, before its reading side has seen it go:
// the next control starts another.
TEST_F(EngineFaultTest, AnEngineThatTakesNoMoreCommandsIsStartedAgainForTheNextControl) {
    misbehave("deaf 1");
    {
        RecordingDialog first(htmltest::kPage);
        first.show();
    }
    misbehave("");
    RecordingDialog second(htmltest::kPage);
    second.show();
    EXPECT_EQ(second.loadCount(), 1);
    EXPECT_EQ(title(second), "Fake page");
    EXPECT_EQ(starts().size(), 2u);
}

TEST_F(EngineFaultTest, AnEngineKilledBetweenTwoControlsIsStartedAgain) {
    {
        RecordingDialog first(htmltest::kPage);
        first.show();
    }
    ASSERT_EQ(starts().size(), 1u);
    kill(std::stoi(starts()[0]), SIGKILL);
    RecordingDialog second(htmltest::kPage);
    second.show();
    EXPECT_EQ(second.loadCount(), 1);
    EXPECT_EQ(title(second), "Fake page");
    EXPECT_EQ(starts().size(), 2u);
}

// However a program ends (a return from main, ExitProcess), its engine ends with it: no engine
// process is left, and neither its profile folder nor its log stays in the machine's state.
TEST_F(EngineFaultTest, AProgramsEndLeavesNoEngineNorItsFilesBehind) {
    for (const std::string ending : {"", "--exit-process"}) {
        SCOPED_TRACE("ending: " + ending);
        wpx::setUiScript({"page screen_fixture.html: notify(\"done\", 1, true)"});
        e2e::TerminalSession program(PAGE_SCREEN_FIXTURE_PATH, {ending},
                                     {{"WPX_MACHINE", machine().dir()}, {"WPX_DISPLAY", "none"}});
        ASSERT_TRUE(program.started());
        EXPECT_TRUE(program.waitFor("dialog ended: 4, done: 1 True")) << program.output();
        EXPECT_EQ(program.finish(), 0);
        EXPECT_EQ(engineProcesses(), std::vector<std::string>{});
        std::vector<std::string> left;
        std::error_code ignored;
        for (const auto &entry :
             std::filesystem::directory_iterator(machine().dir() + "/state/engine", ignored))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
    EXPECT_EQ(starts().size(), 2u);
}

} // namespace
