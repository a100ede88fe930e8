# cmake -P script: writes OUTPUT, a C++ unit that registers the bytes of INPUT as the resource
# TYPE/NAME/LANG of the program before main runs. TYPE and NAME are texts, or "#<n>" for an id.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
string(MAKE_C_IDENTIFIER "${NAME}_${LANG}" ident)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"WinResource.h\"
namespace {
const unsigned char kBytes[] = {
${bytes}0};
const bool kRegistered = [] {
    wpx::registerResource(wpx::ResourceId::of(\"${TYPE}\"), wpx::ResourceId::of(\"${NAME}\"), ${LANG}, kBytes, ${size});
    return true;
}();
} // namespace
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
