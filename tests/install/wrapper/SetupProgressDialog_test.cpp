// The progress page's timetable and bar computation, and the gate that holds the bar while the
// installer's child processes show nothing to wait for. The machine clock runs fast, so the
// timetable's two minutes take a few seconds.
#include "wrapper/SetupProgressDialog.h"

#include "ProcessFixtures.h"
#include "WrapperTest.h"
#include "ipc/Thread.h"
#include "progress/OperationMailbox.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A bar that records each position with the machine tick at which it came; done() is the page's:
// it does nothing but is counted.
class TimedSink : public progress::ProgressUpdater {
public:
    struct Call {
        DWORD tick;
        int value;
    };
    int get() const override { return 0; }
    int getRange() const override { return 1000; }
    void set(int value) override {
        std::lock_guard<std::mutex> guard(lock);
        history.push_back({GetTickCount(), value});
    }
    void done() override {
        std::lock_guard<std::mutex> guard(lock);
        ++dones;
    }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> guard(lock);
        return history;
    }
    int doneCalls() const {
        std::lock_guard<std::mutex> guard(lock);
        return dones;
    }

private:
    mutable std::mutex lock;
    std::vector<Call> history;
    int dones = 0;
};

class SetupProgressTest : public WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        machine().reprofile({{"TimeScale", "50"}});
    }
};

// The sequence read on a thread of its own until stopped.
class SequenceReader {
public:
    SequenceReader(progress::OperationMemory &mailbox, progress::ProgressUpdater &sink)
        : sequence(buildSetupProgressSequence(&mailbox, &sink)), thread([this] { sequence->run(); }) {}
    ~SequenceReader() { stop(); }
    void stop() {
        sequence->stop();
        if (thread.joinable())
            thread.join();
    }

private:
    std::unique_ptr<progress::OperationSequence> sequence;
    std::thread thread;
};

TEST_F(SetupProgressTest, TimetableMovesTheBarAtTheEndOfEachAnnouncedStep) {
    progress::OperationMemory mailbox(progress::operationSequenceMemoryName);
    TimedSink sink;
    SequenceReader reader(mailbox, sink);
    const DWORD start = GetTickCount();
    ipc::Thread::start(new UpdateProgress, true).join();
    const progress::Operation last = mailbox.read();
    EXPECT_EQ(6, last.getId());
    EXPECT_EQ(progress::Operation::Finished, last.getState());
    Sleep(1000); // ten polls: the last record is read
    reader.stop();

    // Steps 1 and 2 end together at 10 s (step 1 is never announced), then 3 to 6; 7 never comes.
    // The reader may catch a step's Started before its Finished and fill a little of it by time, so
    // the bar may stop in between; it reaches each end only once that step's time has come.
    const int ends[] = {147, 515, 662, 735, 956};
    const DWORD endSeconds[] = {10, 60, 80, 90, 120, 130};
    const std::vector<TimedSink::Call> calls = sink.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(956, calls.back().value);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_LE(calls[i - 1].value, calls[i].value) << "at call " << i;
    for (size_t step = 0; step < 5; ++step) {
        SCOPED_TRACE(ends[step]);
        auto reached = std::find_if(calls.begin(), calls.end(),
                                    [&](const TimedSink::Call &c) { return c.value >= ends[step]; });
        ASSERT_NE(calls.end(), reached);
        EXPECT_EQ(ends[step], reached->value);
        const DWORD elapsed = reached->tick - start;
        EXPECT_GE(elapsed, endSeconds[step] * 1000);
        EXPECT_LT(elapsed, endSeconds[step + 1] * 1000);
    }
    EXPECT_GE(calls.front().tick - start, 10000u) << "nothing moves before the first announced step";
    EXPECT_EQ(0, sink.doneCalls());
}

TEST_F(SetupProgressTest, RecordsOfOtherWritersThatNameNoStepOrAreMalformedMoveNothing) {
    progress::OperationMemory mailbox(progress::operationSequenceMemoryName);
    TimedSink sink;
    SequenceReader reader(mailbox, sink);
    struct Raw {
        int32_t id;
        int32_t state;
    };
    const Raw hostile[] = {{0, 2}, {99, 2}, {-3, 1}, {4, 9}, {0, 3}};
    for (const Raw &raw : hostile) {
        ipc::SharedMemory<Raw> writer(ipc::openExisting, progress::operationSequenceMemoryName);
        writer.write(raw);
        Sleep(500); // five polls
    }
    EXPECT_TRUE(sink.calls().empty());
    // The sequence still follows a genuine step afterwards.
    { progress::ClientOperation step(3, progress::operationSequenceMemoryName); }
    Sleep(500);
    reader.stop();
    const std::vector<TimedSink::Call> calls = sink.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(515, calls.back().value);
}

// A status source whose answer the test sets, counting the questions.
ChildWindowsStatus answer = ChildrenWithoutWindows;
int questions = 0;
ChildWindowsStatus scriptedStatus() {
    ++questions;
    return answer;
}

TEST_F(SetupProgressTest, GateAsksOnFirstUseAndAgainOnlyAfterHalfASecond) {
    machine().reprofile({{"TimeScale", "1"}});
    questions = 0;
    answer = ChildrenWithoutWindows;
    ChildWindowGate gate(scriptedStatus);
    EXPECT_TRUE(gate.allowsMove());
    answer = ChildWindowVisible;
    EXPECT_TRUE(gate.allowsMove()); // the first answer stands for 500 ms
    EXPECT_EQ(1, questions);
    Sleep(600);
    EXPECT_FALSE(gate.allowsMove());
    EXPECT_FALSE(gate.allowsMove());
    EXPECT_EQ(2, questions);
    answer = ChildrenWithoutWindows;
    gate.reset(); // asks at once again
    EXPECT_TRUE(gate.allowsMove());
    EXPECT_EQ(3, questions);
}

TEST_F(SetupProgressTest, GateHoldsTheBarWhileNoChildRunsOrOneShowsAWindow) {
    const struct {
        ChildWindowsStatus status;
        bool moves;
    } cases[] = {{ChildrenWithoutWindows, true}, {NoChildProcess, false}, {ChildWindowVisible, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        answer = c.status;
        ChildWindowGate gate(scriptedStatus);
        EXPECT_EQ(c.moves, gate.allowsMove());
    }
}

TEST_F(SetupProgressTest, ChildProcessStatusSeesNoChildOrARunningOneWithoutWindows) {
    machine().reprofile({{"TimeScale", "1"}});
    EXPECT_EQ(NoChildProcess, getWindowsInChildProcessesStatus());
    wpxtest::installFixture(machine(), "C:\\Windows\\sleep.exe");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    char commandLine[] = "C:\\Windows\\sleep.exe 300";
    ASSERT_TRUE(CreateProcessA("C:\\Windows\\sleep.exe", commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child));
    EXPECT_EQ(ChildrenWithoutWindows, getWindowsInChildProcessesStatus());
    // A visible window of this process is none of a child's.
    HWND own =
        CreateWindowExW(0, u"Static", u"own", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(ChildrenWithoutWindows, getWindowsInChildProcessesStatus());
    DestroyWindow(own);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 10000));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(NoChildProcess, getWindowsInChildProcessesStatus());
}

// The page made modeless on the test's thread, which pumps its messages as the flow's thread does
// while msiexec runs.
class ProgressPageTest : public SetupProgressTest {
protected:
    void TearDown() override {
        if (child.hProcess) {
            TerminateProcess(child.hProcess, 0);
            WaitForSingleObject(child.hProcess, 10000);
            CloseHandle(child.hThread);
            CloseHandle(child.hProcess);
        }
        SetupProgressTest::TearDown();
    }
    // A child of the installer that runs for the whole test, as msiexec does.
    void startChild() {
        wpxtest::installFixture(machine(), "C:\\Windows\\sleep.exe");
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        char commandLine[] = "C:\\Windows\\sleep.exe 60000";
        ASSERT_TRUE(CreateProcessA("C:\\Windows\\sleep.exe", commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &child));
    }
    // Handles this thread's messages until done() holds or machine ms have passed; done()'s last answer.
    template <class Done> bool pumpUntil(Done done, DWORD ms) {
        const DWORD start = GetTickCount();
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            if (done())
                return true;
            if (GetTickCount() - start >= ms)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static int barPosition(CSetupProgressDialog &page) {
        return static_cast<int>(SendDlgItemMessageW(page.m_hWnd, 4005, PBM_GETPOS, 0, 0));
    }
    // The timetable thread outlives the page; it is over once its last step is in the mailbox.
    void waitForTimetable() {
        progress::OperationMemory mailbox(progress::operationSequenceMemoryName);
        EXPECT_TRUE(pumpUntil(
            [&] {
                const progress::Operation last = mailbox.read();
                return last.getId() == 6 && last.getState() == progress::Operation::Finished;
            },
            200000));
    }

    PROCESS_INFORMATION child{};
};

TEST_F(ProgressPageTest, BarMovesStepByStepWhileTheInstallerRunsAChild) {
    startChild();
    CSetupProgressDialog page(0);
    const DWORD start = GetTickCount();
    ASSERT_NE(nullptr, page.Create(nullptr));
    EXPECT_TRUE(IsWindowVisible(page.m_hWnd));
    {
        // Records of other writers before the first step: a step that does not exist, a malformed one.
        ipc::SharedMemory<uint64_t> writer(ipc::openExisting, progress::operationSequenceMemoryName);
        writer.write(99ull | (2ull << 32));
        pumpUntil([] { return false; }, 3000);
        writer.write(0ull | (2ull << 32));
        pumpUntil([] { return false; }, 3000);
    }
    EXPECT_EQ(0, barPosition(page));

    const int ends[] = {147, 515, 662, 735, 956};
    const DWORD endSeconds[] = {10, 60, 80, 90, 120, 130};
    for (size_t step = 0; step < 5; ++step) {
        SCOPED_TRACE(ends[step]);
        ASSERT_TRUE(pumpUntil([&] { return barPosition(page) >= ends[step]; }, 200000));
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(ends[step], barPosition(page));
        EXPECT_EQ(ends[step], page.get());
        EXPECT_GE(elapsed, endSeconds[step] * 1000);
        EXPECT_LT(elapsed, endSeconds[step + 1] * 1000);
    }
    EXPECT_EQ(1000, page.getRange());

    ASSERT_TRUE(page.DestroyWindow());
    const progress::Operation cleared =
        progress::OperationMemory(progress::operationSequenceMemoryName).read();
    EXPECT_EQ(0, cleared.getId());
    EXPECT_EQ(progress::Operation::Invalid, cleared.getState());
    const std::vector<wpx::UiRecord> transcript = wpx::readUiTranscript();
    auto shown = std::find_if(transcript.begin(), transcript.end(),
                              [](const wpx::UiRecord &r) { return r.kind == "Dialog" && r.type == 4003; });
    ASSERT_NE(transcript.end(), shown);
    EXPECT_EQ("Orvik Setup - Progress", shown->caption);
    EXPECT_NE(std::string::npos, shown->text.find("4006 Status:    Installing Orvik")) << shown->text;
}

TEST_F(ProgressPageTest, BarHoldsWhileNoChildProcessRuns) {
    CSetupProgressDialog page(0);
    ASSERT_NE(nullptr, page.Create(nullptr));
    progress::OperationMemory mailbox(progress::operationSequenceMemoryName);
    ASSERT_TRUE(pumpUntil([&] { return mailbox.read().getId() == 6; }, 200000));
    pumpUntil([] { return false; }, 2000);
    EXPECT_EQ(0, barPosition(page));
    ASSERT_TRUE(page.DestroyWindow());
}

TEST_F(ProgressPageTest, PageDestroyedBeforeTheFirstStepEndsItsRunnerWithTheBarAtZero) {
    startChild();
    CSetupProgressDialog page(0);
    ASSERT_NE(nullptr, page.Create(nullptr));
    pumpUntil([] { return false; }, 2000);
    HWND window = page.m_hWnd;
    EXPECT_EQ(0, barPosition(page));
    ASSERT_TRUE(page.DestroyWindow());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(0, page.get());
    page.stop(); // no runner any more: nothing to do
    waitForTimetable();
}

TEST_F(ProgressPageTest, UserCannotCloseOrMaximiseThePageButTheFlowHidesIt) {
    CSetupProgressDialog page(0);
    ASSERT_NE(nullptr, page.Create(nullptr));
    ASSERT_TRUE(IsWindowVisible(page.m_hWnd));
    EXPECT_EQ(0u, page.GetStyle() & WS_MAXIMIZEBOX);
    EXPECT_FALSE(wpx::menuItemEnabled(page.GetSystemMenu(FALSE), SC_CLOSE));
    page.ShowWindow(SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(page.m_hWnd));
    ASSERT_TRUE(page.DestroyWindow());
    waitForTimetable();
}

} // namespace
