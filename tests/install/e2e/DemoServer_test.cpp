// The demo and test server under hostile clients and long runs: lengths it cannot read, bytes that
// would act on a terminal, and many connections one after another.
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char **environ;

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Sends the bytes over plain HTTP or TLS (certificate not checked) and reads the answer until the
// server closes the connection; "" when the server could not be reached.
std::string exchange(int port, const std::string &request, bool secure) {
    const int fd = connectTo(port);
    if (fd < 0)
        return "";
    std::string answer;
    char buffer[4096];
    if (!secure) {
        for (size_t done = 0; done < request.size();) {
            const ssize_t sent = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            done += static_cast<size_t>(sent);
        }
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(got));
    } else {
        SSL_CTX *context = SSL_CTX_new(TLS_client_method());
        SSL *ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0)
            for (int got; (got = SSL_read(ssl, buffer, sizeof buffer)) > 0;)
                answer.append(buffer, static_cast<size_t>(got));
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    ::close(fd);
    return answer;
}

std::string statusLine(const std::string &answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// Virtual memory of this process in KiB.
long virtualKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtol(line.c_str() + 7, nullptr, 10);
    return -1;
}

// Requests a server cannot delimit, each answered 400 while the server goes on serving.
const char *const kUnreadableLengths[] = {"abc", "1234567890123456789012345", "-5", "12 34", "0x10", ""};

TEST(DemoServer, UnreadableLengthsAreAnswered400AndTheServerGoesOn) {
    wpxtest::TestHttpServer server;
    server.script("/ok", {wpxtest::HttpStep().withBody("fine")});
    for (const char *length : kUnreadableLengths) {
        SCOPED_TRACE(length);
        const std::string answer =
            exchange(server.port(),
                     std::string("POST /ok HTTP/1.1\r\nContent-Length: ") + length + "\r\n\r\nbody", false);
        EXPECT_EQ("HTTP/1.1 400 Bad Request", statusLine(answer));
        const std::string fine = exchange(server.port(), "GET /ok HTTP/1.1\r\n\r\n", false);
        EXPECT_EQ("HTTP/1.1 200 OK", statusLine(fine));
        EXPECT_EQ("fine", fine.substr(fine.find("\r\n\r\n") + 4));
    }
    // A readable length still delimits the body.
    exchange(server.port(), "POST /ok HTTP/1.1\r\nContent-Length: 4\r\n\r\nbodyextra", false);
    EXPECT_EQ("body", server.requests().back().body);
}

// Each connection's worker ends with it: a long run keeps the server's memory flat (a worker never
// joined keeps its stack).
TEST(DemoServer, ManyConnectionsKeepMemoryFlat) {
    wpxtest::TestHttpServer server;
    server.script("/ok", {wpxtest::HttpStep().withBody("fine")});
    ASSERT_EQ("HTTP/1.1 200 OK", statusLine(exchange(server.port(), "GET /ok HTTP/1.1\r\n\r\n", false)));
    const long before = virtualKiB();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ("HTTP/1.1 200 OK", statusLine(exchange(server.port(), "GET /ok HTTP/1.1\r\n\r\n", false)))
            << i;
    // 300 stacks kept would be more than 2 GiB; a handful not yet joined is some tens of MiB.
    EXPECT_LT(virtualKiB() - before, 256 * 1024);
    EXPECT_EQ(301u, server.connections());
}

// orvdemoserver as a program: hostile clients get their answers, the server stays up, and the
// request list it prints when stopped shows their bytes without letting them act on the terminal.
TEST(DemoServer, ProgramSurvivesHostileClientsAndPrintsTheirBytesVisibly) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/orvdemoserver-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/packages");
    for (const char *name : {"ovm1.8.0_93full.msi", "ovm1.8.0_93patch.msi", "upagent.msi"})
        std::ofstream(root + "/packages/" + name) << "package";
    std::ofstream(root + "/banner.jpg") << "banner";

    const std::string program = std::string(WPX_BINARY_DIR) + "/bin/orvdemoserver";
    const std::string packages = root + "/packages", banner = root + "/banner.jpg", ca = root + "/ca.pem",
                      portFile = root + "/port", output = root + "/out.txt";
    std::vector<char *> argv{const_cast<char *>(program.c_str()),  const_cast<char *>(packages.c_str()),
                             const_cast<char *>(banner.c_str()),   const_cast<char *>(ca.c_str()),
                             const_cast<char *>(portFile.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);

    // The port file is written whole once the server listens.
    std::string port;
    for (int waited = 0; waited < 3000 && port.empty(); ++waited) {
        port = readFile(portFile);
        if (port.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(port.empty());
    const int number = std::atoi(port.c_str());

    for (const char *length : {"abc", "1234567890123456789012345"})
        EXPECT_EQ("HTTP/1.1 400 Bad Request",
                  statusLine(exchange(number,
                                      std::string("POST /ping HTTP/1.1\r\nHost: stats.orviksoft.com\r\n"
                                                  "Content-Length: ") +
                                          length + "\r\n\r\n",
                                      true)));
    EXPECT_EQ("HTTP/1.1 404 Not Found",
              statusLine(exchange(number, "GET /\x1b[2J\xff\xfe/\x07\xc2\x9b HTTP/1.1\r\n\r\n", true)));
    EXPECT_EQ("HTTP/1.1 200 OK",
              statusLine(exchange(
                  number, "POST /ping HTTP/1.1\r\nContent-Length: 22\r\n\r\n<a>\x1b]0;x\x07</a>\n<b>\xff</b>",
                  true)));
    EXPECT_EQ("HTTP/1.1 200 OK", statusLine(exchange(number, "GET /country HTTP/1.1\r\n\r\n", true)));

    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("POST /ping\n"
              "POST /ping\n"
              "GET /^[[2J\\xFF\\xFE/^G\\xC2\\x9B\n"
              "POST /ping\n"
              "  <a>^[]0;x^G</a>\n"
              "  <b>\\xFF</b>\n"
              "GET /country\n",
              readFile(output));
    std::filesystem::remove_all(root);
}

} // namespace
