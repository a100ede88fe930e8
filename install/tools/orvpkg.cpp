// orvpkg: builds packages of the emulated machine's Windows Installer (install/tools/README.md). A
// host tool of the build; it reads and writes host paths.
//
//   orvpkg build <manifest> <package> [--lzma] [--property NAME=VALUE]...
//                [--file <host file>=<target path>]...
//       The manifest with the properties and files appended, one archive entry per --file in the order
//       given; --lzma writes the package compressed as it lies on the server (.lzma "alone" format).
//   orvpkg show <package>
//       Prints the manifest of a package, compressed or not.
// The same inputs give the same bytes.
#include "tools/LzmaAlone.h"
#include "tools/OrvikPackage.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives back 1 so that a caller can report and leave in one statement; the usage text printed by
// main ends with 2 instead.
int fail(const std::string &message) {
    std::cerr << "orvpkg: " << message << "\n";
    return 1;
}

// Replaces what bytes held. An empty file counts as read and gives no bytes; a file that cannot be
// opened leaves bytes untouched.
bool readFile(const std::string &path, std::vector<unsigned char> &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes a ".part" file beside the target and renames it only when it is complete, so a failed
// write leaves an earlier package at path as it was.
bool writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    const std::string part = path + ".part";
    {
        // The inner block ends the stream's life, and so closes the file, before the rename.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings out errors that buffering would hide until the close, such as a full
        // disk. A stream that could not be opened fails here too, so it needs no test of its own.
        if (!out.flush()) {
            std::remove(part.c_str());
            return false;
        }
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

// Options only add to the parsed manifest and to the entry list; nothing is written until all of
// them have been accepted and every source file has been read.
int build(const std::vector<std::string> &args) {
    if (args.size() < 2)
        return fail("usage: orvpkg build <manifest> <package> [--lzma] [--property NAME=VALUE]... "
                    "[--file <host file>=<target path>]...");
    std::vector<unsigned char> manifestBytes;
    if (!readFile(args[0], manifestBytes))
        return fail("cannot read " + args[0]);
    orvpkg::Manifest manifest;
    std::string error;
    if (!orvpkg::parseManifest(std::string(manifestBytes.begin(), manifestBytes.end()), manifest, error))
        return fail(args[0] + ": " + error);
    bool compress = false;
    // Slot 0 is held for the manifest, whose text is only final once the loop has added the last
    // property and file.
    std::vector<orvpkg::Entry> entries(1);
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--lzma") {
            compress = true;
            continue;
        }
        // The first '=' splits name from value, so "A=B=C" sets A to "B=C" and "A=" sets it to
        // nothing. An empty name or a missing '=' falls through to the --file check, which refuses
        // it.
        if (args[i] == "--property" && i + 1 < args.size() && args[i + 1].find('=') != std::string::npos &&
            args[i + 1].find('=') > 0) {
            const size_t at = args[i + 1].find('=');
            manifest.properties.emplace_back(orvpkg::upper(args[i + 1].substr(0, at)),
                                             args[i + 1].substr(at + 1));
            ++i;
            continue;
        }
        // A missing argument gives npos just as one without '=' does, so the test below refuses
        // both.
        const size_t eq = i + 1 < args.size() ? args[i + 1].find('=') : std::string::npos;
        if (args[i] != "--file" || eq == std::string::npos || eq == 0)
            return fail("expected --file <host file>=<target path>, not " + args[i]);
        const std::string source = args[i + 1].substr(0, eq), target = args[i + 1].substr(eq + 1);
        ++i;
        orvpkg::Entry entry;
        // The manifest's slot is counted, so the first file becomes "file1" and the second
        // "file2". This name is what links the manifest's line for a target path to the archive
        // entry with its bytes.
        entry.name = "file" + std::to_string(entries.size());
        if (!readFile(source, entry.bytes))
            return fail("cannot read " + source);
        // The name is copied here before the next line moves the entry away.
        manifest.files.push_back({entry.name, target});
        entries.push_back(std::move(entry));
    }
    const std::string text = orvpkg::formatManifest(manifest);
    entries[0] = {"manifest", std::vector<unsigned char>(text.begin(), text.end())};
    std::vector<unsigned char> package = orvpkg::writeArchive(entries);
    // The archive is compressed as a whole, not entry by entry, which is why show must decode
    // everything before it can read any entry.
    if (compress) {
        std::vector<unsigned char> packed;
        if (!lzmaalone::encode(package, packed, error))
            return fail("cannot compress: " + error);
        package.swap(packed);
    }
    if (!writeFile(args[1], package))
        return fail("cannot write " + args[1]);
    return 0;
}

int show(const std::string &path) {
    std::vector<unsigned char> bytes, plain;
    if (!readFile(path, bytes))
        return fail("cannot read " + path);
    std::string error;
    std::vector<orvpkg::Entry> entries;
    // Reads the bytes as a plain archive first and tries decompression only when that fails, so
    // the caller need not say which form the package has.
    if (!orvpkg::readArchive(bytes, entries, error)) {
        if (!lzmaalone::decode(bytes, plain, error) || !orvpkg::readArchive(plain, entries, error))
            return fail(path + ": " + error);
    }
    // Relies on the manifest being the first entry, where build puts it. The bytes go out
    // unformatted, with no newline added.
    std::cout.write(reinterpret_cast<const char *>(entries[0].bytes.data()),
                    static_cast<std::streamsize>(entries[0].bytes.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "build")
        return build(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args.size() == 2 && args[0] == "show")
        return show(args[1]);
    std::cerr << "usage: orvpkg build <manifest> <package> [--lzma] [--property NAME=VALUE]...\n"
                 "                    [--file <host file>=<target path>]...\n"
                 "       orvpkg show <package>\n";
    return 2;
}
