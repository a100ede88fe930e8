// GUIDs: new random ones (CoCreateGuid) and their text form (UuidToStringA, lower-case
// 8-4-4-4-12 hexadecimal digits), freed by RpcStringFreeA.
#pragma once

#include "WinTypes.h"

using UUID = GUID;
using RPC_CSTR = unsigned char *;
using RPC_STATUS = LONG;

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_ARG 87L

// A version-4 (random) GUID; E_POINTER for a null pointer, E_FAIL when the host has no randomness.
HRESULT CoCreateGuid(GUID *pguid);
RPC_STATUS UuidToStringA(const UUID *Uuid, RPC_CSTR *StringUuid);
RPC_STATUS RpcStringFreeA(RPC_CSTR *String);

namespace wpx {

bool sameGuid(const GUID &a, const GUID &b);

} // namespace wpx
