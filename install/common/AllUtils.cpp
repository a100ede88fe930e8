#include "AllUtils.h"
#include "Logger.h"
#include "SysInfo.h"

namespace SysInfo {

bool isNativeAmd64() {
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

bool isWow64() {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64))
        throw std::runtime_error("fnIsWow64Process() failed");
    return wow64 != FALSE;
}

bool is32BitProcess() {
    return !isNativeAmd64() || isWow64();
}

bool is32BitInstaller() {
    return !isNativeAmd64() || isWow64();
}

} // namespace SysInfo

REGSAM getRegistryAccess(bool write) {
    return (write ? KEY_WRITE : KEY_READ) | (SysInfo::is32BitInstaller() ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
}

void logit(const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, "logit", text);
}

void logit(const char *text) {
    logit(std::string(text ? text : ""));
}
