// The deployment-library loader against fixture libraries placed in a runtime's bin folder: load
// failures, the request each question sends, the answers it turns into results, and unloading.
#include "CommonTest.h"
#include "common/DeployLibLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

const char *const kHome = "C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93";

// Builds a loader against fixture libraries in the runtime's bin folder. The ovmweb.dll fixture
// takes its replies from a text file beside it and records each request in another, so a test can
// set an answer before a query and read afterwards what was sent.
class DeployLibLoaderTest : public CommonTest {
protected:
    std::string bin(const std::string &name) { return machine().host(std::string(kHome) + "\\bin\\" + name); }
    void place(const char *fixture, const std::string &name) {
        wpxtest::copyProgram(machine(), fixture, std::string(kHome) + "\\bin\\" + name);
    }
    void installRuntime() {
        place(WPX_OVM_CRT_FIXTURE, "msvcr100.dll");
        place(WPX_OVMWEB_FIXTURE, "ovmweb.dll");
    }
    // Lines have the form kind=reply, where the reply is a number or the word fail. A kind without
    // a line keeps the fixture's default, which is 1 for kinds 1, 3 and 4 and 0 for kind 2.
    void answer(const std::string &lines) { wpxtest::writeHostFile(bin("ovmweb-answers.txt"), lines); }
    std::string calls() { return wpxtest::readHostFile(bin("ovmweb-calls.txt")); }
    // The loader lives only inside the try block, so even a successful construction is undone
    // before the return. An exception of another type is not caught here and fails the test.
    std::string constructionError(const std::string &home) {
        try {
            DeployLibLoader loader(home);
        } catch (const DeployLibLoader::DeployLibLoaderError &e) {
            return e.what();
        }
        return "no error";
    }
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the probe
    // never loads it. A successful dlopen still adds a reference, and dlclose gives that back;
    // otherwise the probe itself would keep the library loaded and spoil later checks.
    bool hostLibraryLoaded(const std::string &name) {
        void *handle = dlopen(bin(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
};

TEST_F(DeployLibLoaderTest, EmptyHomeLoadsNothing) {
    EXPECT_EQ(constructionError(""), "orvikHome is empty. Fail to load deploy lib");
    EXPECT_THAT(readLog(), HasSubstr("orvikHome is empty. Fail to load deploy lib."));
    // No path is logged, so the empty home is refused before a library path is worked out.
    EXPECT_EQ(readLog().find("DeployLib path is"), std::string::npos);
}

// Two failures in turn: first ovmweb.dll is absent, then it is present but lacks the export. A
// constructor that throws never gets its own destructor run, so the release checked here has to
// happen on the failure path itself.
TEST_F(DeployLibLoaderTest, MissingLibraryOrExportIsAnError) {
    place(WPX_OVM_CRT_FIXTURE, "msvcr100.dll");
    EXPECT_EQ(constructionError(kHome), "Failed to load Deploy library");
    EXPECT_THAT(readLog(),
                HasSubstr("DeployLibLoader: orvikHome is C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93"));
    EXPECT_THAT(readLog(),
                HasSubstr("DeployLib path is C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93\\bin\\ovmweb.dll"));
    // The C library loaded on the way is released again.
    EXPECT_FALSE(hostLibraryLoaded("msvcr100.dll"));

    // A library of that name without the entry point.
    place(WPX_FIXTURE_LIBRARY, "ovmweb.dll");
    EXPECT_EQ(constructionError(kHome), "Failed to GetProcAddress(RegisterDeployEx)");
    EXPECT_THAT(readLog(), HasSubstr("Failed to GetProcAddress(RegisterDeployEx)"));
    EXPECT_FALSE(hostLibraryLoaded("ovmweb.dll"));
    EXPECT_FALSE(hostLibraryLoaded("msvcr100.dll"));
}

TEST_F(DeployLibLoaderTest, EachQuerySendsItsRequestAfterTheCLibraryWasLoaded) {
    installRuntime();
    {
        // The inner block ends the loader's life before the checks below, which look at the state
        // after its destructor.
        DeployLibLoader loader(kHome);
        EXPECT_FALSE(loader.isOrvikPluginDisabled());            // answers 1: enabled
        EXPECT_FALSE(loader.isPreviousSecurityDecisionsExist()); // answers 0
        EXPECT_TRUE(loader.doClearUserPreviousDecisions());
        EXPECT_TRUE(loader.doResetUserPreviousDecisions());
        // Shows that the probe does report a loaded library, which gives the two negative checks
        // after the block their meaning.
        EXPECT_TRUE(hostLibraryLoaded("ovmweb.dll"));
    }
    // The seventh to tenth numbers are flags, one for each query in the order called above, and
    // exactly one is set per request. The last number is 30 for the decisions-exist and clear
    // queries and 0 for the other two. The crt=1 prefix shows that the C library was already
    // loaded when the request arrived.
    EXPECT_EQ(calls(), "crt=1 request=44,4,0,0,0,2,1,0,0,0,0\n"
                       "crt=1 request=44,4,0,0,0,2,0,1,0,0,30\n"
                       "crt=1 request=44,4,0,0,0,2,0,0,1,0,30\n"
                       "crt=1 request=44,4,0,0,0,2,0,0,0,1,0\n");
    // The destructor unloads both libraries.
    EXPECT_FALSE(hostLibraryLoaded("ovmweb.dll"));
    EXPECT_FALSE(hostLibraryLoaded("msvcr100.dll"));

    const std::string log = readLog();
    // Checks that each text is present, not in which order they were logged.
    for (const char *line :
         {"RegisterDeployEx: query userWebOrvikStatus", "RegisterDeployEx: query userPreviousDecisionsExist",
          "RegisterDeployEx: query clearUserPreviousDecisions",
          "RegisterDeployEx: query resetUserPreviousDecisions", "Calling RegisterDeployEx...",
          "RegisterDeployEx call returned query_res = 1 ( 1 - yes/ok, 0 - no/(not found), -1 - error during "
          "execution)",
          "DeployLibLoader::QueryDeployForUserStatus",
          "DeployLibLoader::isOrvikPluginDisabled() return false",
          "DeployLibLoader::isPreviousSecurityDecisionsExist() return false",
          "DeployLibLoader::doClearUserPreviousDecisions() succeed",
          "DeployLibLoader::doResetUserPreviousDecisions() succeed"})
        EXPECT_THAT(log, HasSubstr(line));
}

// A missing msvcr100.dll does not make the constructor throw, unlike a missing ovmweb.dll. The
// request is the same as with it, apart from crt=0.
TEST_F(DeployLibLoaderTest, WithoutTheCLibraryTheDeploymentLibraryStillServes) {
    place(WPX_OVMWEB_FIXTURE, "ovmweb.dll");
    DeployLibLoader loader(kHome);
    EXPECT_EQ(loader.QueryDeployForUserStatus(DeployLibLoader::QUERY_PLUGIN_STATUS, 0), 1);
    EXPECT_EQ(calls(), "crt=0 request=44,4,0,0,0,2,1,0,0,0,0\n");
}

TEST_F(DeployLibLoaderTest, AnswersBecomeResults) {
    struct Case {
        std::string answers;
        // The first field has the opposite sense to the reply: 1=0 means disabled and gives true,
        // while 1, -1 and a failed call give false. The other three are true for a reply of 1.
        bool pluginDisabled, decisionsExist, cleared, reset;
    };
    const std::vector<Case> cases = {
        {"1=0\n2=1\n", true, true, true, true},
        // -1, an error in the library, and a failed call both count as no.
        {"1=-1\n2=-1\n3=-1\n4=-1\n", false, false, false, false},
        {"1=fail\n2=fail\n3=fail\n4=fail\n", false, false, false, false},
        // Only exactly 1 means yes or done.
        {"2=2\n3=0\n4=2\n", false, false, false, false},
    };
    installRuntime();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answers);
        answer(c.answers);
        DeployLibLoader loader(kHome);
        EXPECT_EQ(loader.isOrvikPluginDisabled(), c.pluginDisabled);
        EXPECT_EQ(loader.isPreviousSecurityDecisionsExist(), c.decisionsExist);
        EXPECT_EQ(loader.doClearUserPreviousDecisions(), c.cleared);
        EXPECT_EQ(loader.doResetUserPreviousDecisions(), c.reset);
    }
    EXPECT_THAT(readLog(), HasSubstr("RegisterDeployEx call failed"));
    // The log collects all four cases. This "succeed" line goes with a true result, so it comes
    // from the first case, where the plug-in is disabled.
    EXPECT_THAT(readLog(), HasSubstr("DeployLibLoader::isOrvikPluginDisabled() succeed"));
}

TEST_F(DeployLibLoaderTest, AFailedCallOrUnknownKindGivesMinusOne) {
    installRuntime();
    answer("1=fail\n");
    DeployLibLoader loader(kHome);
    EXPECT_EQ(loader.QueryDeployForUserStatus(DeployLibLoader::QUERY_PLUGIN_STATUS, 0), -1);
    // Another kind sets no flag and logs no query name; the library answers it with -1.
    EXPECT_EQ(loader.QueryDeployForUserStatus(7, 30), -1);
    // The 30 passed with the unknown kind is not sent either: the last number of the request stays
    // 0.
    EXPECT_THAT(calls(), HasSubstr("request=44,4,0,0,0,2,0,0,0,0,0\n"));
    EXPECT_THAT(readLog(), HasSubstr("query_res = -1"));
}

} // namespace
