// The README's recipes as a new user runs them: its removal walk-through, copied from README.md and
// run in a shell on a terminal of its own (only the build's and the temporary folder's places
// changed), reaches the removal pages and removes the out-of-date runtimes it put on the machine; the
// demo server it starts never hands out the port of an earlier run.
#include "TerminalSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// The fenced code blocks of the README section under this heading, in order.
std::vector<std::string> readmeBlocks(const std::string &heading) {
    std::ifstream file(std::string(WPX_SOURCE_DIR) + "/README.md");
    std::vector<std::string> blocks;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(file, line);) {
        if (!inBlock && line.rfind("#", 0) == 0) {
            if (inSection)
                break;
            inSection = line == heading;
            continue;
        }
        if (!inSection)
            continue;
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            if (inBlock)
                blocks.emplace_back();
            continue;
        }
        if (inBlock)
            blocks.back() += line + "\n";
    }
    return blocks;
}

void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The commands as they run from the top folder of this build: /tmp, build/bin and build/packages
// become the test's own folder and the build's. /tmp goes first: the build itself may lie under it.
std::string asRunHere(std::string commands, const std::string &temporary) {
    replaceAll(commands, "/tmp/", temporary + "/");
    replaceAll(commands, "build/bin/", std::string(WPX_BINARY_DIR) + "/bin/");
    replaceAll(commands, "build/packages", std::string(WPX_BINARY_DIR) + "/packages");
    return commands;
}

// A process started by the recipe that is still running when the test ends is stopped.
void stopIfRunning(const std::string &pidFile) {
    std::ifstream in(pidFile);
    pid_t pid = 0;
    if (in >> pid && pid > 0)
        kill(pid, SIGKILL);
}

class ReadmeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/wpx-readme-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temporary = pattern;
    }
    void TearDown() override {
        stopIfRunning(temporary + "/server.pid");
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
    }
    std::string temporary;
};

TEST_F(ReadmeTest, TheRemovalWalkThroughReachesTheRemovalPagesAndRemovesTheOldRuntimes) {
    // The server (step 1), the machine with its old runtimes and the installer (5 to 8), the stop (9).
    const std::vector<std::string> blocks = readmeBlocks("### Install it yourself");
    ASSERT_EQ(blocks.size(), 4u) << "the walk-through's blocks in README.md changed";
    ASSERT_NE(blocks[0].find("orvdemoserver"), std::string::npos) << blocks[0];
    ASSERT_NE(blocks[2].find("msiexec /i"), std::string::npos) << blocks[2];
    ASSERT_NE(blocks[3].find("kill $server"), std::string::npos) << blocks[3];
    const std::string script = asRunHere(blocks[0], temporary) + "echo $server > " + temporary +
                               "/server.pid\n" + asRunHere(blocks[2], temporary) +
                               asRunHere(blocks[3], temporary) + "wait\n";
    TerminalSession session("/bin/bash", {"-c", "cd '" WPX_SOURCE_DIR "' && " + script}, {});
    ASSERT_TRUE(session.started());
    choose(session, "Orvik Setup - Welcome", "Install >");
    const std::string removal = "Orvik Setup - Uninstall out-of-date versions";
    choose(session, removal, "Uninstall >");
    choose(session, "Orvik Setup - Progress", "Next >");
    ASSERT_TRUE(session.awaitScreen("Orvik Setup - Complete")) << session.output();
    session.type(""); // Return: the default button
    // What is left (step 8), then the server's list of the requests it answered (step 9).
    ASSERT_TRUE(session.waitFor("Runtime Environment\\1.8.0_93]")) << session.output();
    ASSERT_TRUE(session.waitFor("GET /applet/orvikLatestVersion.xml")) << session.output();
    EXPECT_EQ(session.finish(), 0) << session.output();
    const std::string &shown = session.output();
    for (const char *removed : {"Runtime Environment\\1.6.0_20]", "Runtime Environment\\1.7.0_45]"})
        EXPECT_EQ(shown.find(removed), std::string::npos) << removed << " is still there:\n" << shown;
    // The summary page was shown with its rendered text, and its screenshot left on the machine.
    EXPECT_NE(shown.find("screenshot: " + temporary + "/old/state/screenshots/0001-orvikscrub.html.png"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(std::filesystem::exists(temporary + "/old/state/screenshots/0001-orvikscrub.html.png"));
}

// The server's recipe run twice, as a person does: the port file of the earlier run (here naming a
// port nobody listens on) is never read, so the port the recipe takes is the new server's.
TEST_F(ReadmeTest, TheServerRecipeNeverReadsTheStalePortOfAnEarlierRun) {
    const std::vector<std::string> blocks = readmeBlocks("### Install it yourself");
    ASSERT_FALSE(blocks.empty());
    ASSERT_NE(blocks[0].find("orvdemoserver"), std::string::npos) << blocks[0];
    std::ofstream(temporary + "/port") << "1\n";
    const std::string script = asRunHere(blocks[0], temporary) + "echo $server > " + temporary +
                               "/server.pid\n"
                               "echo \"port: $p\"\n"
                               "if (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then echo accepted; fi\n"
                               "kill $server; wait\n";
    TerminalSession session("/bin/bash", {"-c", "cd '" WPX_SOURCE_DIR "' && " + script}, {});
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.finish(), 0) << session.output();
    EXPECT_EQ(session.output().find("port: 1\r\n"), std::string::npos) << session.output();
    EXPECT_NE(session.output().find("accepted"), std::string::npos) << session.output();
}

// A server that cannot start (here: the build has no packages yet) ends the recipe's wait at once,
// with a line that says so, instead of leaving the person waiting for a port that never comes.
TEST_F(ReadmeTest, TheServerRecipeSaysSoWhenTheServerCannotStart) {
    const std::vector<std::string> blocks = readmeBlocks("### Install it yourself");
    ASSERT_FALSE(blocks.empty());
    std::string script = asRunHere(blocks[0], temporary);
    replaceAll(script, std::string(WPX_BINARY_DIR) + "/packages", temporary + "/no-packages");
    TerminalSession session("/bin/bash",
                            {"-c", "cd '" WPX_SOURCE_DIR "' && " + script + "echo \"port: [$p]\"\n"}, {});
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.finish(60), 0) << session.output();
    EXPECT_NE(session.output().find("orvdemoserver: cannot read " + temporary + "/no-packages/"),
              std::string::npos)
        << session.output();
    EXPECT_NE(session.output().find("orvdemoserver could not start"), std::string::npos) << session.output();
    EXPECT_NE(session.output().find("port: []"), std::string::npos) << session.output();
}

} // namespace
} // namespace e2e
