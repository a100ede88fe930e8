// orvdemoserver: stands for the maker's download, statistics and web hosts on 127.0.0.1 for a
// demonstration run of the installer. Serves over HTTPS, with a certificate of a throw-away CA for
// dl.orviksoft.com, stats.orviksoft.com and www.orviksoft.com, every document the installer fetches:
// the configuration XML, the packages of a folder, the release's banner picture (under the name of
// every UI language the installer asks it in), the country lookup, the status ping and the
// latest-versions document of the removal of out-of-date runtimes. It empties the port file first,
// so that a reader waiting for it never takes the port of an earlier run; then writes the CA
// certificate, and the port last (written whole under another name, then renamed). It runs until it
// is stopped (SIGTERM or SIGINT) and then prints the requests it answered, with the status pings,
// control characters and bytes that are not UTF-8 made visible.
//
//   orvdemoserver <packages folder> <banner picture> <CA certificate file> <port file>
#include "TestHttpServer.h"
#include "WpxMachineControl.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

std::string readFile(const std::string &path, bool &ok) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ok = static_cast<bool>(in);
    return text.str();
}

const char *const kConfig = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<orvik-update>\n"
                            "  <information version=\"1.0\" xml:lang=\"en\">\n"
                            "    <msi-url>https://dl.orviksoft.com/orvik/1.8.0_93</msi-url>\n"
                            "    <post-status>https://stats.orviksoft.com/ping</post-status>\n"
                            "    <cntry-lookup>https://stats.orviksoft.com/country</cntry-lookup>\n"
                            "  </information>\n"
                            "</orvik-update>\n";

// The runtime families of the removal pages: 1.6.0 runtimes below 1.6.0_45 and 1.7.0 runtimes below
// 1.7.0_80 are out of date (1.6.0 ones from 1.6.0_10 on preselected for removal), and 1.8.0 ones
// below this release's 1.8.0_93. A machine with only this release has nothing out of date.
const char *const kLatestVersions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ovmVersions>\n"
    "  <family "
    "id=\"1.6.0\"><latestVersion>1.6.0_45</latestVersion><baselineVersion>1.6.0_45</baselineVersion>\n"
    "    <ranges><range><minVersion>1.6.0_10</minVersion></range></ranges></family>\n"
    "  <family "
    "id=\"1.7.0\"><latestVersion>1.7.0_80</latestVersion><baselineVersion>1.7.0_80</baselineVersion>"
    "</family>\n"
    "  <family "
    "id=\"1.8.0\"><latestVersion>1.8.0_93</latestVersion><baselineVersion>1.8.0_93</baselineVersion>"
    "</family>\n"
    "</ovmVersions>\n";

// The names of the installer's UI languages as they appear in the banner's file name.
const char *const kBannerLanguages[] = {"en", "zh", "ja", "zh_TW", "de", "es",
                                        "fr", "it", "ko", "pt_BR", "sv"};

} // namespace

// The analytics token of a ping document, shown as asterisks: the demo prints what it received, not
// the installer's credential.
std::string maskedToken(std::string body) {
    const std::string open = "<prop20>", close = "</prop20>";
    const size_t start = body.find(open);
    if (start == std::string::npos)
        return body;
    const size_t from = start + open.size();
    const size_t end = body.find(close, from);
    const size_t length = (end == std::string::npos ? body.size() : end) - from;
    body.replace(from, length, std::string(length, '*'));
    return body;
}

int main(int argc, char **argv) {
    if (argc != 5) {
        std::cerr << "usage: orvdemoserver <packages folder> <banner picture> <CA certificate file> "
                     "<port file>\n";
        return 2;
    }
    const std::string packages = argv[1];
    const std::string portFile = argv[4];
    // A reader waits for the port file to fill: whatever an earlier run left there goes first.
    if (!std::ofstream(portFile, std::ios::trunc)) {
        std::cerr << "orvdemoserver: cannot write " << portFile << "\n";
        return 1;
    }
    using wpxtest::HttpStep;
    wpxtest::TestCertificateAuthority authority("orvdemoserver CA");
    wpxtest::TestHttpServer server(
        authority.issue({"dl.orviksoft.com", "stats.orviksoft.com", "www.orviksoft.com"}));
    server.script("/update/1.8.0/1.8.0_93-b27.xml", {HttpStep().withBody(kConfig)});
    for (const char *name : {"ovm1.8.0_93full.msi", "ovm1.8.0_93patch.msi", "upagent.msi"}) {
        bool ok = false;
        const std::string bytes = readFile(packages + "/" + name, ok);
        if (!ok) {
            std::cerr << "orvdemoserver: cannot read " << packages << "/" << name << "\n";
            return 1;
        }
        server.script(std::string("/orvik/1.8.0_93/") + name, {HttpStep().withBody(bytes)});
    }
    bool bannerRead = false;
    const std::string banner = readFile(argv[2], bannerRead);
    if (!bannerRead) {
        std::cerr << "orvdemoserver: cannot read " << argv[2] << "\n";
        return 1;
    }
    for (const char *language : kBannerLanguages)
        server.script(std::string("/orvik/1.8.0_93/OrvikBanner_") + language + ".jpg",
                      {HttpStep().withBody(banner)});
    server.script("/country", {HttpStep().withHeader("COUNTRY", "US")});
    server.script("/ping", {HttpStep().withBody("<response/>")});
    server.script("/applet/orvikLatestVersion.xml", {HttpStep().withBody(kLatestVersions)});

    authority.writeCertificate(argv[3]);
    const std::string written = portFile + ".new";
    if (!(std::ofstream(written, std::ios::trunc) << server.port() << "\n") ||
        std::rename(written.c_str(), portFile.c_str()) != 0) {
        std::cerr << "orvdemoserver: cannot write " << portFile << "\n";
        return 1;
    }

    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    while (!stopRequested)
        usleep(100000);

    // What clients sent, shown as the terminal display shows text: their control characters and
    // bytes that are not UTF-8 never act on the terminal.
    using wpx::terminal::visible;
    for (const wpxtest::RecordedRequest &request : server.requests()) {
        std::cout << visible(request.method) << " " << visible(request.target) << "\n";
        if (request.method == "POST") {
            std::istringstream body(maskedToken(request.body));
            for (std::string line; std::getline(body, line);)
                std::cout << "  " << visible(line) << "\n";
        }
    }
    return 0;
}
