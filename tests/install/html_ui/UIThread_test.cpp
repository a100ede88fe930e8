/*
 * Checks the UI thread that all ui::UIThread objects share while at least one of them exists.
 * Small actions note the thread they run on or throw, and execute hands them over and returns when
 * they are done. The control window's life and the engine's log show when the thread starts and
 * ends.
 */
#include "HtmlUiTest.h"

#include "WinSystem.h"
#include "WinUi.h"
#include "html_ui/engine/UIThread.h"

#include <stdexcept>
#include <vector>

using htmltest::HtmlUiTest;

namespace {

// The list needs no lock: the tests read it after execute has returned, when the action is over.
class RecordThread : public ipc::Runnable {
public:
    void run() override { threads.push_back(GetCurrentThreadId()); }
    std::vector<DWORD> threads;
};

class Throwing : public ipc::Runnable {
public:
    void run() override { throw std::runtime_error("page gone"); }
};

// Catches just the expected type E; an exception of another type leaves the helper and fails the
// test.
template <class E> std::string errorOf(ui::UIThread &thread, ipc::Runnable *action) {
    try {
        thread.execute(action);
    } catch (const E &e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

class UIThreadTest : public HtmlUiTest {};

TEST_F(UIThreadTest, ActionsRunOnOneUiThreadSharedByAllReferences) {
    RecordThread action;
    {
        ui::UIThread first;
        ui::UIThread second;
        first.execute(&action);
        second.execute(&action);
        first.execute(&action);
    }
    ASSERT_EQ(action.threads.size(), 3u);
    EXPECT_NE(action.threads[0], GetCurrentThreadId());
    EXPECT_EQ(action.threads[1], action.threads[0]);
    EXPECT_EQ(action.threads[2], action.threads[0]);
    EXPECT_NE(logText().find("ThreadImpl::getInstance - addref: 1"), std::string::npos);
}

TEST_F(UIThreadTest, LastReferenceEndsTheThreadAndALaterOneStartsAnother) {
    HWND controlWindow = nullptr;
    {
        ui::UIThread reference;
        // getInstance adds a reference that must be given back through release; here the count
        // goes from 1 to 2 and back to 1.
        ui::UIThread::ThreadImpl *impl = ui::UIThread::ThreadImpl::getInstance();
        controlWindow = impl->getControlWindow();
        EXPECT_TRUE(IsWindow(controlWindow));
        EXPECT_EQ(GetWindowThreadProcessId(controlWindow, nullptr), impl->getThreadId());
        ui::UIThread::ThreadImpl::release(impl);
        EXPECT_TRUE(IsWindow(controlWindow)); // one reference is left
    }
    EXPECT_FALSE(IsWindow(controlWindow));
    EXPECT_NE(logText().find("refCounter is 0, deleting this"), std::string::npos);

    RecordThread action;
    ui::UIThread again;
    again.execute(&action);
    ASSERT_EQ(action.threads.size(), 1u);
}

TEST_F(UIThreadTest, FailedAndNullActions) {
    ui::UIThread thread;
    Throwing throwing;
    // The caller gets a general text; the action's own "page gone" goes to the log.
    EXPECT_EQ(errorOf<std::runtime_error>(thread, &throwing), "action failed");
    EXPECT_EQ(errorOf<std::logic_error>(thread, nullptr), "NULL action");
    // The UI thread goes on after a failed action.
    RecordThread action;
    thread.execute(&action);
    EXPECT_EQ(action.threads.size(), 1u);
    EXPECT_NE(logText().find("Action thrown an exception: page gone"), std::string::npos);
}

TEST_F(UIThreadTest, ActionSentFromTheUiThreadItselfRunsAtOnce) {
    class Nested : public ipc::Runnable {
    public:
        explicit Nested(ui::UIThread &thread) : thread(thread) {}
        void run() override {
            // Handing the action to the thread's queue and waiting would block here, since this
            // thread is the one that must run it.
            thread.execute(&inner);
            ranInside = inner.threads.size() == 1 && inner.threads[0] == GetCurrentThreadId();
        }
        ui::UIThread &thread;
        RecordThread inner;
        bool ranInside = false;
    };
    ui::UIThread thread;
    Nested nested(thread);
    thread.execute(&nested);
    EXPECT_TRUE(nested.ranInside);
}
