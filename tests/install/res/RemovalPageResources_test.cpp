// The removal pages are served from the program's HTML resources: every page, everything a page or
// the style sheet refers to, and a string file per page and language, in US English.
#include "TestMachine.h"
#include "Windows.h"

#include <regex>
#include <string>
#include <vector>

namespace {

const char *const pages[] = {"orvikscrub.html", "orvikscrub_versions.html", "orvikscrub_progress.html",
                             "orvikscrub_complete.html", "orvikscrub_drs.html"};
const char *const languages[] = {"de", "en", "es", "fr", "it", "ja", "ko", "pt_BR", "sv", "zh_CN", "zh_TW"};

// The resource's bytes; fails the test when it is missing.
std::string htmlResource(const std::string &name) {
    HRSRC found = FindResourceExA(nullptr, RT_HTML, name.c_str(), 1033);
    EXPECT_NE(found, nullptr) << name;
    if (found == nullptr)
        return "";
    const char *data = static_cast<const char *>(LockResource(LoadResource(nullptr, found)));
    return std::string(data, SizeofResource(nullptr, found));
}

// The relative addresses a text refers to: src="...", href="..." (other than "#") and url(...).
std::vector<std::string> references(const std::string &text) {
    std::vector<std::string> out;
    std::regex pattern(R"((?:src|href)="([^"#][^"]*)\"|url\(([^)]+)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    return out;
}

TEST(RemovalPageResourcesTest, PagesTheirFilesAndStringFilesAreHtmlResources) {
    std::string style = htmlResource("common.css");
    for (const std::string &reference : references(style))
        EXPECT_FALSE(htmlResource(reference).empty()) << "common.css: " << reference;
    for (const char *page : pages) {
        std::string text = htmlResource(page);
        EXPECT_NE(text.find("initLayout()"), std::string::npos) << page;
        std::vector<std::string> referred = references(text);
        EXPECT_GE(referred.size(), 6u) << page; // style sheet, five scripts, pictures
        for (const std::string &reference : referred)
            EXPECT_FALSE(htmlResource(reference).empty()) << page << ": " << reference;
        std::string base = std::string(page).substr(0, std::string(page).find('.'));
        for (const char *language : languages)
            EXPECT_NE(htmlResource(base + "_" + language + ".wxl").find("<WixLocalization"),
                      std::string::npos)
                << base << " " << language;
    }
    // Names as the resource table writes them, in capitals, find the same resources.
    EXPECT_EQ(htmlResource("ORVIKSCRUB_PROGRESS.HTML"), htmlResource("orvikscrub_progress.html"));
    EXPECT_EQ(htmlResource("LOADER.GIF").substr(0, 6), "GIF89a");
}

} // namespace
