// URL syntax test of URLMon.
#pragma once

#include "WinTypes.h"

struct IBindCtx;

// S_OK when szURL is an absolute URL: a scheme (a letter, then letters, digits, "+", "-" or "."), a
// colon and a non-empty rest without blanks or control characters; for http, https, ftp and file the
// rest is "//" and an authority that names a host (an empty one only for file). S_FALSE otherwise,
// E_INVALIDARG for a null URL. The bind context and the reserved value are not used.
HRESULT IsValidURL(IBindCtx *pBC, LPCWSTR szURL, DWORD dwReserved);
