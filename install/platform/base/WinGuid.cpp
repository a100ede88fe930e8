/*
 * Fills GUIDs from the kernel's random source, writes them as text and compares them field by
 * field. The text is a malloc'ed block that passes to the caller and comes back through
 * RpcStringFreeA. The functions share no state.
 */
#include "WinGuid.h"
#include "WinError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

HRESULT CoCreateGuid(GUID *pguid) {
    if (pguid == nullptr)
        return E_POINTER;
    BYTE bytes[16];
    // A short read counts as failure, so *pguid is written only with a full 16 bytes.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return E_FAIL;
    pguid->Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
                   static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    pguid->Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    // Byte 6 keeps its low four bits: 0xAB becomes 0x4B.
    pguid->Data3 = static_cast<WORD>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]); // version 4
    pguid->Data4[0] = static_cast<BYTE>((bytes[8] & 0x3F) | 0x80);                // RFC 4122 variant
    for (int i = 1; i < 8; ++i)
        pguid->Data4[i] = bytes[8 + i];
    return S_OK;
}

RPC_STATUS UuidToStringA(const UUID *Uuid, RPC_CSTR *StringUuid) {
    if (Uuid == nullptr || StringUuid == nullptr)
        return RPC_S_INVALID_ARG;
    // 32 digits, 4 hyphens and the terminating zero.
    auto *text = static_cast<unsigned char *>(std::malloc(37));
    if (text == nullptr)
        return RPC_S_OUT_OF_MEMORY;
    const BYTE *d = Uuid->Data4;
    std::snprintf(reinterpret_cast<char *>(text), 37, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(Uuid->Data1), Uuid->Data2, Uuid->Data3, d[0], d[1], d[2], d[3], d[4],
                  d[5], d[6], d[7]);
    *StringUuid = text;
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR *String) {
    if (String == nullptr)
        return RPC_S_INVALID_ARG;
    // Clearing the pointer afterwards makes a repeated call free null, which does nothing.
    std::free(*String);
    *String = nullptr;
    return RPC_S_OK;
}

namespace wpx {

bool sameGuid(const GUID &a, const GUID &b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

} // namespace wpx
