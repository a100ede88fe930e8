// Fixtures shared by the tests of the emulated machine.
#pragma once

#include "TestHttpServer.h"
#include "TestMachine.h"

#include "Windows.h"

#include <string>
#include <utility>
#include <vector>

// A fresh machine whose host map sends `host` to the local test server, and the WinINet handles a
// test opened, closed again in reverse order after it.
class InternetTest : public wpxtest::MachineTest {
protected:
    explicit InternetTest(std::string testHost) : host(std::move(testHost)) {}

    void SetUp() override {
        MachineTest::SetUp();
        machine().reprofile({{"HostMap", host + "=127.0.0.1"}});
    }
    void TearDown() override {
        for (auto it = handles.rbegin(); it != handles.rend(); ++it)
            InternetCloseHandle(*it);
        MachineTest::TearDown();
    }
    HINTERNET keep(HINTERNET handle) {
        EXPECT_NE(nullptr, handle) << GetLastError();
        handles.push_back(handle);
        return handle;
    }
    // An opened request for a path on the test server; nothing sent yet.
    HINTERNET openRequest(const char *path, LPCSTR agent = "agent", LPCSTR *accept = nullptr,
                          const char *verb = "GET") {
        HINTERNET session = keep(InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        HINTERNET connection =
            keep(InternetConnectA(session, host.c_str(), static_cast<INTERNET_PORT>(server.port()), nullptr,
                                  nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        return keep(HttpOpenRequestA(connection, verb, path, nullptr, nullptr, accept, 0, 0));
    }

    const std::string host;
    wpxtest::TestHttpServer server;
    std::vector<HINTERNET> handles;
};
