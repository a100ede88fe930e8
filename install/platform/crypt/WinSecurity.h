// Security identifiers, the process token and security descriptors of the machine.
//
// The process runs as the machine's one user, whose SID is the profile's UserSid (default
// S-1-5-21-1004336348-1177238915-682003330-1001). SIDs have the Windows binary layout.
// A security descriptor is made from a descriptor string holding a discretionary list of allow
// entries only ("D:(A;;FA;;;BA)..."). A file or folder created with one gets the POSIX mode its
// list grants: entries for the Administrators (BA), the local system (SY) or the user's own SID
// give the owner's bits, entries for a Users group (BU, or any SID whose last part is 513) give
// the group's bits, and entries for Everyone (WD) the other bits; FA and GA grant read and
// write, FR and GR read, FW and GW write.
#pragma once

#include "WinTypes.h"

using PSID = void *;
using PSECURITY_DESCRIPTOR = void *;

#define SECURITY_MAX_SID_SIZE 68
#define SDDL_REVISION_1 1
#define TOKEN_QUERY 0x0008
#define PROCESS_QUERY_INFORMATION 0x0400

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};

struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};

enum TOKEN_INFORMATION_CLASS { TokenUser = 1 };

enum WELL_KNOWN_SID_TYPE {
    WinWorldSid = 1,
    WinLocalSystemSid = 22,
    WinBuiltinAdministratorsSid = 26,
    WinBuiltinUsersSid = 27,
    WinAccountDomainUsersSid = 42,
};

// Only the current process (GetCurrentProcess()) has a token here; TOKEN_QUERY is enough for all
// that the token serves.
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, HANDLE *TokenHandle);
// TokenUser only. A buffer that is too small gets ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                         LPVOID TokenInformation, DWORD TokenInformationLength, LPDWORD ReturnLength);
// S-1-5-21-a-b-c-rid gives S-1-5-21-a-b-c; any other SID gives ERROR_INVALID_PARAMETER.
BOOL GetWindowsAccountDomainSid(PSID pSid, PSID pDomainSid, DWORD *cbDomainSid);
// The types above; the domain SID is needed (only) for WinAccountDomainUsersSid.
BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID DomainSid, PSID pSid, DWORD *cbSid);
// The string form, such as S-1-5-32-544, in a LocalAlloc'ed buffer.
BOOL ConvertSidToStringSidW(PSID Sid, LPWSTR *StringSid);
// A LocalAlloc'ed descriptor; ERROR_INVALID_PARAMETER for a string this machine does not model.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                          DWORD StringSDRevision,
                                                          PSECURITY_DESCRIPTOR *SecurityDescriptor,
                                                          ULONG *SecurityDescriptorSize);

namespace wpx {

// The POSIX mode a descriptor made above grants (0 bits for anyone it leaves out); false when
// the pointer is not such a descriptor.
bool descriptorMode(PSECURITY_DESCRIPTOR descriptor, unsigned &mode);

} // namespace wpx
