// The web-browser control on an engine that misbehaves (tests/fixtures/fakeengine): what it sends
// is checked and dropped or ends the engine, an engine that dies or falls silent ends the page's
// show, its output is bounded, and nothing of it outlives the failure; and the one engine that the
// controls of a process share.
#include "BrowserPageTest.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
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
    static std::string title(RecordingDialog &dialog) {
        VARIANT result;
        VariantInit(&result);
        dialog.browserWindow()->execScript(&result, "document.title");
        const std::string text =
            result.vt == VT_BSTR ? tstrings::wideToUtf8(wpx::bstrText(result.bstrVal)) : "";
        VariantClear(&result);
        return text;
    }
    void misbehave(const std::string &setting) {
        std::ofstream(machine().dir() + "/state/fakeengine.txt") << setting << "\n";
    }
    // The lines of the fake engine's log: its starts, pages, navigations and closes.
    std::vector<std::string> engineLog() {
        std::vector<std::string> lines;
        std::ifstream file(machine().dir() + "/state/fakeengine.log");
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
        {"silent 1", Outcome::FirstShowFails},
        {"flood 1", Outcome::FirstShowFails},
        {"die 2", Outcome::ShownPageCloses},
        {"silent 2", Outcome::ShownPageCloses},
        {"die-after-shot 1", Outcome::ShownPageCloses},
    };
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

} // namespace
