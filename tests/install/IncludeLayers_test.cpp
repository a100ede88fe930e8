// The installer's folders are layers: a folder includes headers of the folders below it and never of
// one above. The checker resolves every quoted include of install/ the way the build does (beside the
// including file, then from install/, then by the folders' own include paths) and reports each one
// that reaches a folder its layer may not use, and each include of a header private to the platform
// from where it may not be seen. Inside the platform, an area folder includes only the areas below it
// in the order the platform's README writes (and its CMakeLists.txt keeps), and neither its units (a
// .h and its .cpp are one unit) nor its area folders include each other in a cycle. The kernel
// includes nothing of the machine's harness (the terminal display, the browser engine): those reach
// the process's start and end through the hooks they register.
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

// Headers private to the platform, by path below install/, and the folders whose files may include
// them: the machine and its control header are the platform's own and its tools' (the tests, outside
// install/, reach them too); the window internals belong to the window units, the web-browser
// control's to the units of com/, the registry's store to the registry's units.
struct PrivateHeaders {
    std::string prefix;
    std::vector<std::string> users;
};
const std::vector<PrivateHeaders> kPrivateHeaders = {
    {"platform/ui/private/", {"platform/ui/"}},
    {"platform/com/private/", {"platform/com/"}},
    {"platform/registry/private/", {"platform/registry/"}},
    {"platform/machine/", {"platform/", "tools/"}},
    {"platform/control/", {"platform/", "tools/"}},
};

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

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
        return (includer.parent_path() / include).lexically_normal();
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

// Why the file (a path below the root) may not include the private header, or "" when it may.
std::string privateUse(const std::string &file, const std::string &header,
                       const std::vector<PrivateHeaders> &privateHeaders) {
    for (const auto &rule : privateHeaders) {
        if (!startsWith(header, rule.prefix))
            continue;
        for (const auto &user : rule.users)
            if (startsWith(file, user))
                return "";
        return "private platform header";
    }
    return "";
}

// One line per include that breaks the layers, as "<file>: <include> (<why>)".
std::vector<std::string>
layerViolations(const fs::path &root, const std::map<std::string, std::set<std::string>> &allowed,
                const std::vector<PrivateHeaders> &privateHeaders = kPrivateHeaders) {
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
            const std::string why = privateUse(fs::relative(source, root).generic_string(),
                                               fs::relative(target, root).generic_string(), privateHeaders);
            if (!why.empty()) {
                violations.push_back(where + " (" + why + ")");
                continue;
            }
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

using Graph = std::map<std::string, std::set<std::string>>;

// The shortest path from the node back to itself, as "a -> b -> a", or "" when there is none.
std::string cycleThrough(const Graph &graph, const std::string &start) {
    std::map<std::string, std::string> cameFrom;
    std::vector<std::string> queue = {start};
    for (size_t next = 0; next < queue.size(); ++next) {
        const auto edges = graph.find(queue[next]);
        if (edges == graph.end())
            continue;
        for (const auto &to : edges->second) {
            if (to == start) {
                std::vector<std::string> path = {start};
                for (std::string at = queue[next]; at != start; at = cameFrom[at])
                    path.insert(path.begin() + 1, at);
                std::string text;
                for (const auto &node : path)
                    text += node + " -> ";
                return text + start;
            }
            if (cameFrom.count(to) == 0 && to != start) {
                cameFrom[to] = queue[next];
                queue.push_back(to);
            }
        }
    }
    return "";
}

// The nodes the node reaches by one include or more.
std::set<std::string> reachable(const Graph &graph, const std::string &start) {
    std::set<std::string> reached;
    std::vector<std::string> queue = {start};
    while (!queue.empty()) {
        const auto edges = graph.find(queue.back());
        queue.pop_back();
        if (edges == graph.end())
            continue;
        for (const auto &to : edges->second)
            if (reached.insert(to).second)
                queue.push_back(to);
    }
    return reached;
}

// One cycle for each group of nodes that reach each other, through the group's first node.
std::vector<std::string> cyclesOf(const Graph &graph) {
    std::vector<std::string> cycles;
    std::set<std::string> seen;
    for (const auto &entry : graph) {
        const std::string &node = entry.first;
        if (seen.count(node) != 0)
            continue;
        const std::string cycle = cycleThrough(graph, node);
        if (cycle.empty())
            continue;
        cycles.push_back(cycle);
        for (const auto &other : reachable(graph, node))
            if (reachable(graph, other).count(node) != 0)
                seen.insert(other);
    }
    return cycles;
}

// The include cycles inside root/platform, one line per cycle: "unit <path>" between units (a file's
// path below platform/ without its extension: a .h and its .cpp are one unit, and the internals
// that a unit shares with its helper units, <folder>/private/<name>Internal.h, are of the unit
// <folder>/<name>) and "area <path>" between area folders (the platform's own top files form the
// area ".").
std::vector<std::string> includeCycles(const fs::path &root) {
    const Tree tree = readTree(root);
    const fs::path platform = root / "platform";
    const auto unitOf = [&](const fs::path &file) {
        static const std::regex internals("(.*/)private/([^/]+)Internal");
        const std::string unit = fs::relative(file, platform).replace_extension().generic_string();
        std::smatch parts;
        return std::regex_match(unit, parts, internals) ? parts[1].str() + parts[2].str() : unit;
    };
    const auto areaOf = [&](const std::string &unit) {
        const auto slash = unit.find('/');
        return slash == std::string::npos ? std::string(".") : unit.substr(0, slash);
    };
    Graph units, areas;
    for (const auto &source : tree.sources) {
        if (!startsWith(fs::relative(source, root).generic_string(), "platform/"))
            continue;
        const std::string from = unitOf(source);
        for (const auto &include : quotedIncludes(source)) {
            std::string error;
            const fs::path target = resolve(tree, source, include, error);
            if (target.empty() || !startsWith(fs::relative(target, root).generic_string(), "platform/"))
                continue;
            const std::string to = unitOf(target);
            if (to == from)
                continue;
            units[from].insert(to);
            if (areaOf(from) != areaOf(to))
                areas[areaOf(from)].insert(areaOf(to));
        }
    }
    std::vector<std::string> cycles;
    for (const auto &cycle : cyclesOf(units))
        cycles.push_back("unit " + cycle);
    for (const auto &cycle : cyclesOf(areas))
        cycles.push_back("area " + cycle);
    return cycles;
}

// The platform's area order as install/platform/README.md writes it ("Areas are ordered: `base` <-
// `machine` <- ... <- `Windows.h`"), lowest first, Windows.h left out; empty when the sentence is
// missing.
std::vector<std::string> writtenAreaOrder(const fs::path &readme) {
    std::ifstream in(readme);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const auto start = all.find("Areas are ordered:");
    if (start == std::string::npos)
        return {};
    const auto end = all.find("`Windows.h`", start);
    if (end == std::string::npos)
        return {};
    static const std::regex name("`([a-z]+)`");
    std::vector<std::string> order;
    const std::string sentence = all.substr(start, end - start);
    for (std::sregex_iterator it(sentence.begin(), sentence.end(), name), last; it != last; ++it)
        order.push_back((*it)[1]);
    return order;
}

// The words of a CMake list set by "set(<variable> ...)" in the file.
std::vector<std::string> cmakeList(const fs::path &file, const std::string &variable) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const auto start = all.find("set(" + variable);
    if (start == std::string::npos)
        return {};
    std::istringstream words(
        all.substr(start + 4 + variable.size(), all.find(')', start) - start - 4 - variable.size()));
    std::vector<std::string> list;
    for (std::string word; words >> word;)
        list.push_back(word);
    return list;
}

// One line per include inside root/platform that goes up the area order (the order lowest first):
// "<file>: <include> (<area> is below <area>)". The platform's own top files (Windows.h, the
// start-up) and control/ stand above every area; a folder the order does not name is reported.
std::vector<std::string> areaOrderViolations(const fs::path &root, const std::vector<std::string> &order) {
    const Tree tree = readTree(root);
    const fs::path platform = root / "platform";
    const auto areaOf = [&](const fs::path &file) {
        const std::string path = fs::relative(file, platform).generic_string();
        const auto slash = path.find('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    };
    const auto rankOf = [&](const std::string &area) {
        const auto at = std::find(order.begin(), order.end(), area);
        return at == order.end() ? order.size() : static_cast<size_t>(at - order.begin());
    };
    std::vector<std::string> violations;
    std::set<std::string> unplaced;
    for (const auto &source : tree.sources) {
        if (!startsWith(fs::relative(source, root).generic_string(), "platform/"))
            continue;
        const std::string from = areaOf(source);
        if (from != "." && from != "control" && rankOf(from) == order.size() && unplaced.insert(from).second)
            violations.push_back("platform/" + from + " (area with no place in the order)");
        for (const auto &include : quotedIncludes(source)) {
            std::string error;
            const fs::path target = resolve(tree, source, include, error);
            if (target.empty() || !startsWith(fs::relative(target, root).generic_string(), "platform/"))
                continue;
            const std::string to = areaOf(target);
            if (to != from && rankOf(from) < rankOf(to))
                violations.push_back(fs::relative(source, root).generic_string() + ": \"" + include + "\" (" +
                                     from + " is below " + (to == "." ? "the platform's top" : to) + ")");
        }
    }
    return violations;
}

// The private headers (paths below the root) that the file reaches through its includes.
std::vector<std::string> privateHeadersReached(const fs::path &root, const fs::path &file) {
    const Tree tree = readTree(root);
    std::set<fs::path> reached = {file};
    std::vector<fs::path> queue = {file};
    std::vector<std::string> found;
    while (!queue.empty()) {
        const fs::path next = queue.back();
        queue.pop_back();
        for (const auto &include : quotedIncludes(next)) {
            std::string error;
            const fs::path target = resolve(tree, next, include, error);
            if (target.empty() || !reached.insert(target).second)
                continue;
            queue.push_back(target);
            const std::string name = fs::relative(target, root).generic_string();
            for (const auto &rule : kPrivateHeaders)
                if (startsWith(name, rule.prefix)) {
                    found.push_back(name);
                    break;
                }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The headers of the machine's harness, which the kernel reaches only through the hooks they
// register (the process's end list, the display chain's questions).
const std::set<std::string> kHarnessHeaders = {"WinBrowserEngine.h", "WinTerminalDisplay.h"};

// One line per include of a harness header in a kernel unit, as "<file>: <include> (<why>)".
std::vector<std::string> kernelHarnessIncludes(const fs::path &root) {
    std::vector<std::string> found;
    for (const auto &file : readTree(root).sources) {
        const std::string name = fs::relative(file, root).generic_string();
        if (!startsWith(name, "platform/kernel/"))
            continue;
        for (const auto &include : quotedIncludes(file))
            if (kHarnessHeaders.count(fs::path(include).filename().string()) != 0)
                found.push_back(name + ": \"" + include + "\" (the kernel includes no harness header)");
    }
    return found;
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

TEST(IncludeLayers, PlatformUnitsAndAreasIncludeEachOtherWithoutCycles) {
    const fs::path root = fs::path(WPX_SOURCE_DIR) / "install";
    const auto cycles = includeCycles(root);
    EXPECT_TRUE(cycles.empty()) << joined(cycles);
}

TEST(IncludeLayers, PlatformAreasIncludeOnlyTheAreasBelowThem) {
    const fs::path root = fs::path(WPX_SOURCE_DIR) / "install";
    const auto order = writtenAreaOrder(root / "platform/README.md");
    ASSERT_FALSE(order.empty()) << "install/platform/README.md writes no area order";
    const auto violations = areaOrderViolations(root, order);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

// The build lists the public areas' include folders in the README's order.
TEST(IncludeLayers, TheBuildListsTheAreasInTheWrittenOrder) {
    const fs::path root = fs::path(WPX_SOURCE_DIR) / "install";
    const auto order = writtenAreaOrder(root / "platform/README.md");
    std::vector<std::string> publicAreas;
    std::copy_if(order.begin(), order.end(), std::back_inserter(publicAreas),
                 [](const std::string &area) { return area != "machine"; });
    EXPECT_EQ(cmakeList(root / "platform/CMakeLists.txt", "WPX_PLATFORM_AREAS"), publicAreas);
}

TEST(IncludeLayers, WindowsHeaderReachesNoPrivateHeader) {
    const fs::path root = fs::path(WPX_SOURCE_DIR) / "install";
    ASSERT_TRUE(fs::exists(root / "platform/Windows.h"));
    const auto reached = privateHeadersReached(root, root / "platform/Windows.h");
    EXPECT_TRUE(reached.empty()) << joined(reached);
}

TEST(IncludeLayers, TheKernelIncludesNothingOfTheMachinesHarness) {
    const fs::path root = fs::path(WPX_SOURCE_DIR) / "install";
    ASSERT_TRUE(fs::is_directory(root / "platform/kernel")) << root;
    const auto found = kernelHarnessIncludes(root);
    EXPECT_TRUE(found.empty()) << joined(found);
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

// Private headers: the machine's may be included in the platform and by the tools only, the window
// internals by the window units only, the web-browser control's by the units of com/ only, the
// registry's store by the registry's units only; a bare name finds them as any other.
TEST_F(IncludeLayersTree, ReportsPrivatePlatformHeadersIncludedFromOutside) {
    write("platform/machine/Machine.h", "#pragma once\n");
    write("platform/ui/private/WinWindowInternal.h", "#pragma once\n");
    write("platform/com/private/WinWebBrowserInternal.h", "#pragma once\n");
    write("platform/registry/private/WinRegistryStore.h", "#pragma once\n");
    write("platform/kernel/Kernel.cpp",
          "#include \"Machine.h\"\n#include \"WinWindowInternal.h\"\n#include \"WinRegistryStore.h\"\n");
    write("platform/ui/Window.cpp",
          "#include \"private/WinWindowInternal.h\"\n#include \"machine/Machine.h\"\n"
          "#include \"WinWebBrowserInternal.h\"\n");
    write("platform/com/Browser.cpp", "#include \"private/WinWebBrowserInternal.h\"\n");
    write("platform/registry/Registry.cpp", "#include \"private/WinRegistryStore.h\"\n");
    write("tools/Tool.cpp", "#include \"Machine.h\"\n");
    write("high/Use.cpp", "#include \"Machine.h\"\n#include \"platform/machine/Machine.h\"\n");

    const std::map<std::string, std::set<std::string>> platformLayers = {
        {"platform", {}}, {"tools", {"platform"}}, {"high", {"platform"}}};
    const std::vector<std::string> expected = {
        "high/Use.cpp: \"Machine.h\" (private platform header)",
        "high/Use.cpp: \"platform/machine/Machine.h\" (private platform header)",
        "platform/kernel/Kernel.cpp: \"WinWindowInternal.h\" (private platform header)",
        "platform/kernel/Kernel.cpp: \"WinRegistryStore.h\" (private platform header)",
        "platform/ui/Window.cpp: \"WinWebBrowserInternal.h\" (private platform header)",
    };
    EXPECT_EQ(layerViolations(root, platformLayers), expected);
}

// Cycles are found between units, whose .h and .cpp count as one (and the unit's internals,
// private/<unit>Internal.h, with them), and between the areas alone (no unit cycle under it), each
// reported once with its path; includes of a unit's own header are not edges.
TEST_F(IncludeLayersTree, ReportsIncludeCyclesWithTheirPath) {
    write("platform/a/A.h", "#pragma once\n");
    write("platform/a/A.cpp", "#include \"A.h\"\n#include \"B.h\"\n");
    write("platform/b/B.h", "#pragma once\n#include \"Base.h\"\n");
    write("platform/b/B.cpp", "#include \"B.h\"\n#include \"a/A.h\"\n");
    write("platform/b/Base.h", "#pragma once\n");
    write("platform/c/C1.h", "#pragma once\n#include \"D1.h\"\n");
    write("platform/c/C2.h", "#pragma once\n");
    write("platform/d/D1.h", "#pragma once\n");
    write("platform/d/D2.cpp", "#include \"C2.h\"\n");
    write("platform/e/E1.cpp", "#include \"E2.h\"\n");
    write("platform/e/E2.h", "#pragma once\n");
    write("platform/e/E2.cpp", "#include \"E1.h\"\n#include \"Base.h\"\n");
    write("platform/e/E1.h", "#pragma once\n");
    write("platform/f/F.h", "#pragma once\n");
    write("platform/f/F.cpp", "#include \"F.h\"\n#include \"private/FInternal.h\"\n");
    write("platform/f/private/FInternal.h", "#pragma once\n#include \"F.h\"\n#include \"H.h\"\n");
    write("platform/f/G.cpp", "#include \"private/FInternal.h\"\n");
    write("platform/f/H.h", "#pragma once\n");
    write("platform/f/H.cpp", "#include \"H.h\"\n#include \"private/FInternal.h\"\n");
    write("platform/Top.h", "#include \"A.h\"\n#include \"C1.h\"\n");
    write("other/Outside.cpp", "#include \"A.h\"\n");
    write("platform/a/Back.cpp", "#include \"other/Outside.cpp\"\n");

    const std::vector<std::string> expected = {
        "unit a/A -> b/B -> a/A", "unit e/E1 -> e/E2 -> e/E1", "unit f/F -> f/H -> f/F",
        "area a -> b -> a",       "area c -> d -> c",
    };
    EXPECT_EQ(includeCycles(root), expected);
}

// The area order: an include down the order passes, one up it is reported with the areas it
// crosses, as is an area folder the order does not name; the top files and control/ may include
// any area, and no area may include them.
TEST_F(IncludeLayersTree, ReportsIncludesUpTheAreaOrder) {
    write("platform/base/Types.h", "#pragma once\n");
    write("platform/kernel/Kernel.h", "#pragma once\n#include \"Types.h\"\n");
    write("platform/net/Net.h", "#pragma once\n#include \"Types.h\"\n#include \"Window.h\"\n");
    write("platform/ui/Window.h", "#pragma once\n#include \"Net.h\"\n#include \"kernel/Kernel.h\"\n");
    write("platform/base/Types.cpp", "#include \"Types.h\"\n#include \"Top.h\"\n");
    write("platform/stray/Stray.h", "#pragma once\n#include \"Types.h\"\n");
    write("platform/control/Control.h", "#pragma once\n#include \"Window.h\"\n");
    write("platform/Top.h", "#pragma once\n#include \"Window.h\"\n#include \"Control.h\"\n");

    const std::vector<std::string> expected = {
        "platform/base/Types.cpp: \"Top.h\" (base is below the platform's top)",
        "platform/net/Net.h: \"Window.h\" (net is below ui)",
        "platform/stray (area with no place in the order)",
    };
    EXPECT_EQ(areaOrderViolations(root, {"base", "kernel", "net", "ui"}), expected);
}

// A kernel unit that includes the terminal display's or the browser engine's header, by a bare name
// or a path, is reported; its other machine headers, and the harness headers in other areas, pass.
TEST_F(IncludeLayersTree, ReportsKernelUnitsThatIncludeTheMachinesHarness) {
    write("platform/machine/WinTerminalDisplay.h", "#pragma once\n");
    write("platform/machine/WinBrowserEngine.h", "#pragma once\n");
    write("platform/machine/WinDisplay.h", "#pragma once\n");
    write("platform/kernel/Process.cpp", "#include \"WinDisplay.h\"\n#include \"WinTerminalDisplay.h\"\n");
    write("platform/kernel/Exit.h", "#pragma once\n#include \"machine/WinBrowserEngine.h\"\n");
    write("platform/ui/Window.cpp", "#include \"WinTerminalDisplay.h\"\n#include \"WinBrowserEngine.h\"\n");

    const std::vector<std::string> expected = {
        "platform/kernel/Exit.h: \"machine/WinBrowserEngine.h\" (the kernel includes no harness header)",
        "platform/kernel/Process.cpp: \"WinTerminalDisplay.h\" (the kernel includes no harness header)",
    };
    EXPECT_EQ(kernelHarnessIncludes(root), expected);
}

} // namespace
