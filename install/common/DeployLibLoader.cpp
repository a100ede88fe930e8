/*
 * Loads two libraries from the runtime's bin folder and puts questions to one of them through a
 * single export. The constructor either throws or leaves registerDeployEx set, so the queries call
 * it without a check. The four bool methods go through QueryDeployForUserStatus, which fills a
 * request, makes the call and reads one integer from the answer. Each then compares that integer
 * with the value it needs and logs the outcome.
 */
#include "common/DeployLibLoader.h"

#include "common/Logger.h"
#include "common/tstrings.h"

#include <cstring>

namespace {

const char *const kQueryFunction = "DeployLibLoader::QueryDeployForUserStatus";

// Call release() before this: a throw out of the constructor means that the destructor does not
// run.
[[noreturn]] void fail(const std::string &message) {
    WPX_LOG(Logger::ERROR_LEVEL, "DeployLibLoader::DeployLibLoader", message);
    throw DeployLibLoader::DeployLibLoaderError(message);
}

} // namespace

DeployLibLoader::DeployLibLoader(std::string orvikHome) {
    if (orvikHome.empty()) {
        WPX_LOG(Logger::ERROR_LEVEL, "DeployLibLoader::DeployLibLoader",
                "orvikHome is empty. Fail to load deploy lib.");
        throw DeployLibLoaderError("orvikHome is empty. Fail to load deploy lib");
    }
    WPX_LOG(Logger::INFO_LEVEL, "DeployLibLoader::DeployLibLoader",
            "DeployLibLoader: orvikHome is " + orvikHome);
    const std::string runtimeLibraryPath = orvikHome + "\\bin\\msvcr100.dll";
    const std::string deploymentLibraryPath = orvikHome + "\\bin\\ovmweb.dll";
    WPX_LOG(Logger::INFO_LEVEL, "DeployLibLoader::DeployLibLoader",
            "DeployLib path is " + deploymentLibraryPath);

    // The C library first, so that the deployment library finds it already in the process; the
    // deployment library may still load without it.
    runtimeLibrary = LoadLibraryA(runtimeLibraryPath.c_str());
    deploymentLibrary = LoadLibraryA(deploymentLibraryPath.c_str());
    if (deploymentLibrary == nullptr) {
        release();
        fail("Failed to load Deploy library");
    }
    FARPROC found = GetProcAddress(deploymentLibrary, "RegisterDeployEx");
    if (found == nullptr) {
        release();
        fail("Failed to GetProcAddress(RegisterDeployEx)");
    }
    registerDeployEx = reinterpret_cast<RegisterDeployExFn>(reinterpret_cast<void (*)()>(found));
}

DeployLibLoader::~DeployLibLoader() {
    release();
}

// Frees in the reverse order of loading. The handles become null so that a second call does
// nothing, and the function pointer goes too because it points into the freed library.
void DeployLibLoader::release() {
    if (deploymentLibrary != nullptr)
        FreeLibrary(deploymentLibrary);
    if (runtimeLibrary != nullptr)
        FreeLibrary(runtimeLibrary);
    deploymentLibrary = nullptr;
    runtimeLibrary = nullptr;
    registerDeployEx = nullptr;
}

int DeployLibLoader::QueryDeployForUserStatus(int kind, int value) {
    AnswerRecord record;
    // A result that the call leaves unwritten therefore reads as 0.
    std::memset(&record, 0, sizeof(record));
    Answer answer{0, 1, 0, &record};

    Request request{};
    // The record's own size in bytes: 11 words of 4 bytes, 44.
    request.words[0] = static_cast<int32_t>(sizeof(Request));
    request.words[1] = 4;
    request.words[5] = 2;
    static const char *const queryNames[] = {"userWebOrvikStatus", "userPreviousDecisionsExist",
                                             "clearUserPreviousDecisions", "resetUserPreviousDecisions"};
    if (kind >= QUERY_PLUGIN_STATUS && kind <= QUERY_RESET_DECISIONS) {
        // Each kind has its own flag word, kinds 1 to 4 using words 6 to 9; QUERY_CLEAR_DECISIONS
        // (3) sets words[8]. Another kind sets no flag, but the call is still made.
        request.words[5 + kind] = 1;
        WPX_LOG(Logger::INFO_LEVEL, kQueryFunction,
                std::string("RegisterDeployEx: query ") + queryNames[kind - QUERY_PLUGIN_STATUS]);
    }
    if (kind == QUERY_DECISIONS_EXIST || kind == QUERY_CLEAR_DECISIONS)
        request.words[10] = value;

    WPX_LOG(Logger::INFO_LEVEL, kQueryFunction, "Calling RegisterDeployEx...");
    // A return of 0 is a failed call. It is reported as -1, so a caller cannot tell it from an
    // error answered by the library, except in the log.
    if (registerDeployEx(&request, &answer) == 0) {
        WPX_LOG(Logger::ERROR_LEVEL, kQueryFunction, "RegisterDeployEx call failed");
        return -1;
    }
    int32_t result = 0;
    // The answer fills the last four of the record's 32 bytes. It is copied out because a byte
    // array promises no alignment for an int32_t.
    std::memcpy(&result, record.bytes + 28, sizeof(result));
    WPX_LOG(Logger::INFO_LEVEL, kQueryFunction,
            tstrings::format(
                "RegisterDeployEx call returned query_res = %d ( 1 - yes/ok, 0 - no/(not found), -1 - "
                "error during execution)",
                static_cast<int>(result)));
    return result;
}

bool DeployLibLoader::isOrvikPluginDisabled() {
    // An error (-1) is not 0, so a failed query reports the plug-in as not disabled.
    const bool result = QueryDeployForUserStatus(QUERY_PLUGIN_STATUS, 0) == 0;
    LogResult(result, "isOrvikPluginDisabled");
    return result;
}

bool DeployLibLoader::isPreviousSecurityDecisionsExist() {
    // Both 0 and -1 give false here and in the two methods below, so false may mean "no" as well
    // as "could not ask".
    const bool result = QueryDeployForUserStatus(QUERY_DECISIONS_EXIST, 30) == 1;
    LogResult(result, "isPreviousSecurityDecisionsExist");
    return result;
}

bool DeployLibLoader::doClearUserPreviousDecisions() {
    const bool result = QueryDeployForUserStatus(QUERY_CLEAR_DECISIONS, 30) == 1;
    LogResult(result, "doClearUserPreviousDecisions");
    return result;
}

bool DeployLibLoader::doResetUserPreviousDecisions() {
    const bool result = QueryDeployForUserStatus(QUERY_RESET_DECISIONS, 0) == 1;
    LogResult(result, "doResetUserPreviousDecisions");
    return result;
}

// "return false" in the log is not always a failure: an enabled plug-in gives it for
// isOrvikPluginDisabled.
void DeployLibLoader::LogResult(bool result, const std::string &operationName) {
    WPX_LOG(Logger::INFO_LEVEL, "DeployLibLoader::LogResult",
            "DeployLibLoader::" + operationName + (result ? "() succeed" : "() return false"));
}
