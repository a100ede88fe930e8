// The installer's folders are layers: a folder includes headers of the folders below it and never of
// one above. The checker resolves every quoted include of install/ the way the build does (beside the
// including file, then from install/, then by the folders' own include paths) and reports each one
// that reaches a folder its layer may not use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Folder -> the folders whose headers it may include. platform <- common <- ipc <- progress;
// settings <- config; scrub, html_ui, wrapper and res below orvinstall; tools beside, on platform
// only. Where the tree goes beyond that order it is written down here as it is: config takes the
// string ids of res, html_ui's removal sequence and wrapper use scrub, wrapper uses res.
const std::map<std::string, std::set<std::string>> kAllowedIncludes = {
    {"platform", {}},
    {"common", {"platform"}},
    {"ipc", {"platform", "common"}},
    {"progress", {"platform", "common", "ipc"}},
    {"settings", {"platform"}},
    {"res", {"platform"}},
    {"config", {"platform", "common", "settings", "res"}},
    {"scrub", {"platform", "common"}},
    {"html_ui", {"platform", "common", "ipc", "scrub"}},
    {"wrapper", {"platform", "common", "ipc", "progress", "settings", "config", "res", "scrub"}},
    {"orvinstall",
     {"platform", "common", "ipc", "progress", "settings", "config", "res", "scrub", "html_ui", "wrapper"}},
    {"tools", {"platform"}},
};

bool isSource(const fs::path &path) {
    const auto extension = path.extension();
    return extension == ".h" || extension == ".cpp";
}

std::string topFolder(const fs::path &root, const fs::path &file) {
    return *fs::relative(file, root).begin();
}

std::vector<std::string> quotedIncludes(const fs::path &file) {
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::ifstream in(file);
    std::vector<std::string> includes;
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, includeLine))
            includes.push_back(match[1]);
    return includes;
}

struct Tree {
    fs::path root;
    std::vector<fs::path> sources;
};

Tree readTree(const fs::path &root) {
    Tree tree{root, {}};
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && isSource(entry.path()))
            tree.sources.push_back(entry.path());
    std::sort(tree.sources.begin(), tree.sources.end());
    return tree;
}

// The installer file an include names, or an empty path for headers from elsewhere (the C++
// library, GoogleTest, generated files). A name found in more than one installer folder is an
// error: its owner must be spelled out.
fs::path resolve(const Tree &tree, const fs::path &includer, const std::string &include, std::string &error) {
    if (fs::exists(includer.parent_path() / include))
        return includer.parent_path() / include;
    if (fs::exists(tree.root / include))
        return tree.root / include;
    std::vector<fs::path> matches;
    const std::string suffix = "/" + include;
    for (const auto &source : tree.sources) {
        const std::string name = source.generic_string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            matches.push_back(source);
    }
    if (matches.size() > 1)
        error = "\"" + include + "\" matches " + std::to_string(matches.size()) + " installer headers";
    return matches.size() == 1 ? matches.front() : fs::path();
}

// One line per include that breaks the layers, as "<file>: <include> (<why>)".
std::vector<std::string> layerViolations(const fs::path &root,
                                         const std::map<std::string, std::set<std::string>> &allowed) {
    const Tree tree = readTree(root);
    std::vector<std::string> violations;
    for (const auto &source : tree.sources) {
        const std::string from = topFolder(root, source);
        const auto rule = allowed.find(from);
        for (const auto &include : quotedIncludes(source)) {
            std::string error;
            const fs::path target = resolve(tree, source, include, error);
            const std::string where = fs::relative(source, root).generic_string() + ": \"" + include + "\"";
            if (!error.empty()) {
                violations.push_back(where + " (" + error + ")");
                continue;
            }
            if (target.empty())
                continue;
            const std::string to = topFolder(root, target);
            if (to == from)
                continue;
            if (rule == allowed.end())
                violations.push_back(where + " (folder " + from + " has no layer)");
            else if (rule->second.count(to) == 0)
                violations.push_back(where + " (" + from + " may not include " + to + ")");
        }
    }
    return violations;
}

std::string joined(const std::vector<std::string> &lines) {
    std::ostringstream out;
    for (const auto &line : lines)
        out << "  " << line << "\n";
    return out.str();
}

TEST(IncludeLayers, InstallerFoldersIncludeOnlyLowerLayers) {
    const fs::path root = fs::path(WPX_SOURCE_DIR) / "install";
    ASSERT_TRUE(fs::is_directory(root / "platform")) << root;
    const auto violations = layerViolations(root, kAllowedIncludes);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

TEST(IncludeLayers, EveryInstallerFolderHasALayer) {
    const fs::path root = fs::path(WPX_SOURCE_DIR) / "install";
    for (const auto &entry : fs::directory_iterator(root)) {
        if (!entry.is_directory())
            continue;
        EXPECT_EQ(kAllowedIncludes.count(entry.path().filename().string()), 1u) << entry.path();
    }
}

// A small tree: the checker finds an upward include whether it is written from the include root or
// as a bare name, an include of an ambiguous bare name, and lets downward and same-folder ones pass.
class IncludeLayersTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("include-layers-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string &name, const std::string &text) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    }

    const std::map<std::string, std::set<std::string>> layers = {
        {"low", {}}, {"high", {"low"}}, {"other", {"low"}}};
    fs::path root;
};

TEST_F(IncludeLayersTree, ReportsOnlyIncludesOfHigherLayers) {
    write("low/Base.h", "#pragma once\n#include <vector>\n#include \"Unknown.h\"\n");
    write("low/Base.cpp", "#include \"Base.h\"\n#include \"high/Top.h\"\n");
    write("low/Bare.cpp", "#include \"Top.h\"\n");
    write("high/Top.h", "#pragma once\n#include \"low/Base.h\"\n#include \"Base.h\"\n");
    write("other/Side.cpp", "#include \"Top.h\"\n");

    const std::vector<std::string> expected = {
        "low/Bare.cpp: \"Top.h\" (low may not include high)",
        "low/Base.cpp: \"high/Top.h\" (low may not include high)",
        "other/Side.cpp: \"Top.h\" (other may not include high)",
    };
    EXPECT_EQ(layerViolations(root, layers), expected);
}

TEST_F(IncludeLayersTree, ReportsAmbiguousNamesAndFoldersWithoutALayer) {
    write("low/Config.h", "#pragma once\n");
    write("other/Config.h", "#pragma once\n");
    write("high/Use.cpp", "#include \"Config.h\"\n");
    write("stray/Any.cpp", "#include \"low/Config.h\"\n");

    const std::vector<std::string> expected = {
        "high/Use.cpp: \"Config.h\" (\"Config.h\" matches 2 installer headers)",
        "stray/Any.cpp: \"low/Config.h\" (folder stray has no layer)",
    };
    EXPECT_EQ(layerViolations(root, layers), expected);
}

} // namespace
