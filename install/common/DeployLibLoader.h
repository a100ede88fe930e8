// The installed runtime's deployment library (<OrvikHome>\bin\ovmweb.dll), loaded after the
// runtime's C library so that it finds that library in the process, and its four questions about
// the user's plug-in setting and earlier security decisions, asked through RegisterDeployEx.
#pragma once

#include "Windows.h"

#include <cstdint>
#include <stdexcept>
#include <string>

class DeployLibLoader {
public:
    class DeployLibLoaderError : public std::runtime_error {
    public:
        explicit DeployLibLoaderError(const std::string &message) : std::runtime_error(message) {}
    };

    // Query kinds of RegisterDeployEx.
    enum QueryKind {
        QUERY_PLUGIN_STATUS = 1,   // the user's browser plug-in status
        QUERY_DECISIONS_EXIST = 2, // earlier security decisions exist
        QUERY_CLEAR_DECISIONS = 3, // clear the earlier decisions
        QUERY_RESET_DECISIONS = 4  // reset the earlier decisions
    };

    // Loads both libraries and finds RegisterDeployEx; throws DeployLibLoaderError when orvikHome is
    // empty, the deployment library cannot be loaded or lacks the export.
    explicit DeployLibLoader(std::string orvikHome);
    ~DeployLibLoader();
    DeployLibLoader(const DeployLibLoader &) = delete;
    DeployLibLoader &operator=(const DeployLibLoader &) = delete;

    // The answer: 1 yes or done, 0 no or not found, -1 error in the library or a failed call.
    int QueryDeployForUserStatus(int kind, int value);

    // Only an answer of 0 to the plug-in question means disabled.
    bool isOrvikPluginDisabled();
    bool isPreviousSecurityDecisionsExist();
    bool doClearUserPreviousDecisions();
    bool doResetUserPreviousDecisions();

    static void LogResult(bool result, const std::string &operationName);

    // The request and answer records that RegisterDeployEx takes.
    struct Request {
        int32_t words[11];
    };
    struct AnswerRecord {
        unsigned char bytes[32]; // the answer is the 32-bit integer at byte 28
    };
    struct Answer {
        int32_t reserved1;
        int32_t count;
        int32_t reserved2;
        AnswerRecord *records;
    };
    using RegisterDeployExFn = int (*)(const Request *request, Answer *answer);

private:
    // Frees the deployment library, then the C library (each when loaded).
    void release();

    HMODULE runtimeLibrary = nullptr;
    HMODULE deploymentLibrary = nullptr;
    RegisterDeployExFn registerDeployEx = nullptr;
};
