# Writes the installer's table of expected package digests: the SHA-256 of each package the build
# made, by file name. Run with -DPACKAGES=<folder> -DOUTPUT=<file.cpp>; a missing package fails.
set(names upagent.msi ovm1.8.0_93full.msi ovm1.8.0_93patch.msi)
set(rows "")
foreach(name IN LISTS names)
    if(NOT EXISTS "${PACKAGES}/${name}")
        message(FATAL_ERROR "package ${PACKAGES}/${name} is missing")
    endif()
    file(SHA256 "${PACKAGES}/${name}" digest)
    string(APPEND rows "    {\"${name}\", \"${digest}\"},\n")
endforeach()
set(text "// Generated from the release's packages: the digests the installer expects of them.
#include \"wrapper/WrapperOnline.h\"

namespace {

const PackageDigest kReleasePackages[] = {
${rows}};

const bool kInstalled = [] {
    SetPackageDigests(kReleasePackages, sizeof kReleasePackages / sizeof kReleasePackages[0]);
    return true;
}();

} // namespace
")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
