// A fresh machine per test with what the finder of out-of-date versions reads: runtimes registered
// in either registry view (each with a launcher file), and the maker's latest-version document
// served over HTTPS by a local server that the machine trusts.
#pragma once

#include "TestHttpServer.h"
#include "TestMachine.h"
#include "common/Logger.h"

#include "Windows.h"

#include <memory>
#include <string>
#include <vector>

class ScrubTest : public wpxtest::MachineTest {
protected:
    void SetUp() override {
        wpxtest::MachineTest::SetUp();
        Logger::getInstance()->setFileName("orvsched.log");
        server = std::make_unique<wpxtest::TestHttpServer>(authority.issue({"www.orviksoft.com"}));
        std::string caFile = machine().dir() + "/test-ca.pem";
        authority.writeCertificate(caFile);
        machine().reprofile({{"HostMap", "www.orviksoft.com=127.0.0.1:" + std::to_string(server->port())},
                             {"CaFile", caFile}});
    }
    void TearDown() override {
        server.reset();
        wpxtest::MachineTest::TearDown();
    }

    // The latest-version document the maker's site answers with.
    void serveLatest(const std::string &document) {
        server->script(latestPath, {wpxtest::HttpStep().withBody(document)});
    }
    void serveLatest(std::vector<wpxtest::HttpStep> steps) { server->script(latestPath, std::move(steps)); }

    // Registers a runtime version in the 32-bit or the 64-bit registry view, with its launcher.
    void installRuntime(const std::string &version, bool is64) {
        std::string home =
            std::string(is64 ? "C:\\Program Files\\Orvik\\" : "C:\\Program Files (x86)\\Orvik\\") + "ovm" +
            version;
        std::string escaped;
        for (char c : home)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        std::string key = std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\") + (is64 ? "" : "WOW6432Node\\") +
                          "OrvikSoft\\Orvik Runtime Environment\\" + version;
        std::string text = "[" + key + "]\n\"OrvikHome\"=\"" + escaped + "\"\n\"MicroVersion\"=\"0\"\n" +
                           "\"RuntimeLib\"=\"" + escaped + "\\\\bin\\\\client\\\\orvik.dll\"\n";
        std::string error;
        ASSERT_TRUE(wpx::registryImport(text, error)) << error;
        wpxtest::writeHostFile(machine().host(home + "\\bin\\orvik.exe"), "launcher");
    }

    std::string readLog() {
        return wpxtest::readHostFile(machine().host(Logger::getInstance()->getFilePath()));
    }

    static constexpr const char *latestPath = "/applet/orvikLatestVersion.xml";
    wpxtest::TestCertificateAuthority authority;
    std::unique_ptr<wpxtest::TestHttpServer> server;
};
