// The mailbox reader: steps moved by posted records, in-step interpolation on a pinned clock, and
// records written by another process, well formed or not.
#include "ProgressTest.h"
#include "WinError.h"
#include "WinFileMapping.h"
#include "WinTime.h"
#include "ipc/Thread.h"
#include "progress/OperationMailbox.h"
#include "progress/OperationSequence.h"

#include <atomic>
#include <functional>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

namespace {

using progress::Operation;

// The interpolation's clock, moved by hand: a counter of milliseconds.
std::atomic<LONGLONG> pinnedNow{0};
LONGLONG pinnedCounter() {
    return pinnedNow.load();
}

// True once `done` holds, polled for up to five seconds.
bool eventually(const std::function<bool()> &done) {
    for (int i = 0; i < 500 && !done(); ++i)
        Sleep(10);
    return done();
}

// Runs a sequence over weights (1,10) (2,10) (3,50) seconds on a thread of its own; the test
// process holds the mailbox, as the progress page does.
class SequenceTest : public IpcTest, private ipc::Runnable {
protected:
    void SetUp() override {
        IpcTest::SetUp();
        pinnedNow = 1000000;
        mailbox = std::make_unique<progress::OperationMemory>(progress::operationSequenceMemoryName);
        sequence.reset(progress::OperationSequenceBuilder()
                           .setChunkWeight(1, 10)
                           .setChunkWeight(2, 10)
                           .setChunkWeight(3, 50)
                           .setClock(progress::Clock{pinnedCounter, 1000})
                           .build(mailbox.get(), &sink));
        reader = ipc::Thread::start(this, false);
    }
    void TearDown() override {
        sequence->stop();
        reader.join(-1);
        sequence.reset();
        mailbox.reset();
        IpcTest::TearDown();
    }
    void post(int32_t id, Operation::State state) { mailbox->write(Operation(id, state)); }
    // Whether run() has returned.
    bool ended() { return runReturned.load(); }
    // A few polls' time.
    static void settle() { Sleep(350); }

    RecordingSink sink;
    std::unique_ptr<progress::OperationMemory> mailbox;
    std::unique_ptr<progress::OperationSequence> sequence;

private:
    void run() override {
        sequence->run();
        runReturned = true;
    }
    ipc::Thread reader;
    std::atomic<bool> runReturned{false};
};

TEST_F(SequenceTest, FinishedRecordsCompleteTheirChunksAndTheLastEndsTheRun) {
    post(2, Operation::Finished);
    ASSERT_TRUE(eventually([&] { return sink.get() == 286; }));
    settle(); // the same record read again changes nothing
    EXPECT_EQ((std::vector<int>{143, 286}), sink.calls());
    post(7, Operation::Finished); // unknown id: ignored
    settle();
    EXPECT_EQ(2u, sink.calls().size());
    EXPECT_FALSE(ended());
    post(3, Operation::Finished);
    ASSERT_TRUE(eventually([&] { return ended(); }));
    EXPECT_EQ(1, sink.dones());
}

TEST_F(SequenceTest, StartedChunkFillsByElapsedTimeAndCompletesItself) {
    post(2, Operation::Started);
    ASSERT_TRUE(eventually([&] { return sink.get() == 143; })); // chunk 1 skipped
    pinnedNow += 5000;
    EXPECT_TRUE(eventually([&] { return sink.get() == 214; })); // halfway through chunk 2
    pinnedNow += 5000;
    EXPECT_TRUE(eventually([&] { return sink.get() == 286; })); // 10 s: complete without Finished
    EXPECT_EQ(3, sequence->getProgress().getCurrentChunkId());
    post(2, Operation::Finished); // its chunk is complete already: nothing more
    settle();
    EXPECT_EQ(286, sink.get());
    EXPECT_EQ(3, sequence->getProgress().getCurrentChunkId());
    EXPECT_FALSE(ended());
}

TEST_F(SequenceTest, FinishedWhileTimedMovesOnAndStoppedEndsTheRun) {
    post(2, Operation::Started);
    ASSERT_TRUE(eventually([&] { return sink.get() == 143; })); // timed from here
    pinnedNow += 2500;
    ASSERT_TRUE(eventually([&] { return sink.get() == 179; })); // 12.5/70 of 1000
    post(2, Operation::Finished);
    ASSERT_TRUE(eventually([&] { return sink.get() == 286; }));
    EXPECT_EQ(3, sequence->getProgress().getCurrentChunkId());
    pinnedNow += 60000; // no timer runs any more
    post(3, Operation::Stopped);
    ASSERT_TRUE(eventually([&] { return ended(); }));
    EXPECT_EQ(286, sink.get());
    EXPECT_EQ(0, sink.dones());
}

TEST_F(SequenceTest, ClientOperationPostsStartedThenFinished) {
    {
        progress::ClientOperation operation(1, progress::operationSequenceMemoryName);
        EXPECT_EQ(Operation::Started, mailbox->read().getState());
        ASSERT_TRUE(eventually(
            [&] { return sequence->getProgress().getCurrentChunkId() == 1 && sink.calls().empty(); }));
    }
    Operation last = mailbox->read();
    EXPECT_EQ(1, last.getId());
    EXPECT_EQ(Operation::Finished, last.getState());
    EXPECT_TRUE(eventually([&] { return sink.get() == 143; }));
}

// Runs progress_peer with the arguments; its exit status.
int peer(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), PROGRESS_PEER);
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, PROGRESS_PEER, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SequenceTest, RecordWrittenByAnotherProcessIsReadHereByteForByte) {
    sequence->stop();
    ASSERT_TRUE(eventually([&] { return ended(); }));
    ASSERT_EQ(0, peer({"client", "0x01020304"}));
    ipc::SharedMemoryUnsafe::Snapshot view(*std::unique_ptr<ipc::SharedMemoryUnsafe>(
        ipc::SharedMemoryUnsafe::open(progress::operationSequenceMemoryName, 8)));
    const auto *bytes = static_cast<const unsigned char *>(view.getData());
    EXPECT_EQ((std::vector<unsigned char>{0x04, 0x03, 0x02, 0x01, 2, 0, 0, 0}),
              std::vector<unsigned char>(bytes, bytes + 8)); // {id, Finished}, little-endian
    Operation seen = mailbox->read();
    EXPECT_EQ(0x01020304, seen.getId());
    EXPECT_EQ(Operation::Finished, seen.getState());
}

TEST_F(SequenceTest, MalformedRecordsFromAnotherProcessAreWarnedOnceAndSkipped) {
    ASSERT_EQ(0, peer({"raw", "0", "2"})); // id 0 with a state
    settle();
    ASSERT_EQ(0, peer({"raw", "2", "9"})); // a state nobody knows
    settle();
    EXPECT_FALSE(ended());
    EXPECT_TRUE(sink.calls().empty());
    std::string log = readLog();
    EXPECT_EQ(1u, countOf(log, "WARNING: Ignoring malformed operation record: id 0, state 2"));
    EXPECT_EQ(1u, countOf(log, "WARNING: Ignoring malformed operation record: id 2, state 9"));

    ASSERT_EQ(0, peer({"raw", "2", "2"})); // the reader goes on with the next good record
    EXPECT_TRUE(eventually([&] { return sink.get() == 286; }));
}

using MailboxTest = IpcTest;

TEST_F(MailboxTest, ClientOperationWithoutReaderCreatesTheMailboxItself) {
    progress::ClientOperation operation(4, "WpxMailboxWithoutReader");
    ipc::SharedMemory<Operation> look(ipc::openExisting, "WpxMailboxWithoutReader");
    EXPECT_EQ(4, look.read().getId());
    EXPECT_EQ(Operation::Started, look.read().getState());
}

TEST_F(MailboxTest, MailboxIsGoneWithItsLastUserEvenOneThatCrashed) {
    for (const char *mode : {"client", "abandon"}) {
        ASSERT_EQ(0, peer({mode, "5"}));
        EXPECT_EQ(nullptr, OpenFileMappingA(FILE_MAP_READ, FALSE, progress::operationSequenceMemoryName))
            << mode;
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError()) << mode;
    }
}

} // namespace
