#include "settings/ConfigExport.h"

#include "WinError.h"
#include "WinHandle.h"
#include "WinSecurity.h"
#include "WinSystem.h"
#include "WinWideFile.h"
#include "settings/SettingsException.h"
#include "settings/TextEncoding.h"

#include <memory>
#include <stdexcept>

namespace settings_impl {

namespace {

// Closes a kernel handle on every way out.
struct HandleGuard {
    explicit HandleGuard(HANDLE handle) : handle(handle) {}
    ~HandleGuard() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    HandleGuard(const HandleGuard &) = delete;
    HandleGuard &operator=(const HandleGuard &) = delete;
    HANDLE handle;
};

struct LocalGuard {
    void operator()(void *memory) const { LocalFree(memory); }
};

[[noreturn]] void fail(int32_t code) {
    throw settings::Exception(code);
}

// The string form of the SID of the Users group of the process user's account domain.
std::u16string domainUsersSid() {
    HANDLE tokenHandle = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tokenHandle))
        fail(kInternalError);
    HandleGuard token(tokenHandle);

    DWORD size = 0;
    GetTokenInformation(token.handle, TokenUser, nullptr, 0, &size);
    if (size == 0)
        fail(kInternalError);
    std::unique_ptr<BYTE[]> user(new BYTE[size]);
    if (!GetTokenInformation(token.handle, TokenUser, user.get(), size, &size))
        fail(kInternalError);
    PSID userSid = reinterpret_cast<TOKEN_USER *>(user.get())->User.Sid;

    BYTE domainSid[SECURITY_MAX_SID_SIZE];
    DWORD domainSize = sizeof domainSid;
    if (!GetWindowsAccountDomainSid(userSid, domainSid, &domainSize))
        fail(kInternalError);
    BYTE usersSid[SECURITY_MAX_SID_SIZE];
    DWORD usersSize = sizeof usersSid;
    if (!CreateWellKnownSid(WinAccountDomainUsersSid, domainSid, usersSid, &usersSize))
        fail(kInternalError);
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(usersSid, &text))
        fail(kInternalError);
    std::unique_ptr<void, LocalGuard> textGuard(text);
    return std::u16string(text);
}

// The text as the runtime library's text mode writes it: every line feed becomes CR LF.
std::string withCrLf(const std::string &text) {
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

// Makes every folder of the path that is missing, from the first below the drive down.
void makeFolders(const FileName &fileName) {
    const std::vector<std::string> parts = fileName.parts();
    std::string path = parts.front();
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
        path += "/" + parts[i];
        const FileName folder(path);
        if (GetFileAttributesW(folder.wideText().c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (!CreateDirectoryW(folder.wideText().c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            fail(kInvalidName);
    }
}

bool opensForReading(const FileName &fileName) {
    HandleGuard file(CreateFileW(fileName.wideText().c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.handle != INVALID_HANDLE_VALUE;
}

bool opensForWriting(const FileName &fileName) {
    HandleGuard file(CreateFileW(fileName.wideText().c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.handle != INVALID_HANDLE_VALUE;
}

// A file beside the target that holds the whole text, or nothing at all: it is removed again
// unless committed. Its name is the target's with ".new<n>", n from 0 to 99.
class SiblingFile {
public:
    static constexpr int kNames = 100;

    SiblingFile(const FileName &target, SECURITY_ATTRIBUTES *security) {
        // An export cut off before it put its sibling in place left it behind: such leftovers are
        // removed, so they never use up the names. One still held open by its writer (which does
        // not share its deletion) cannot be removed and is stepped over.
        for (int n = 0; n < kNames; ++n)
            DeleteFileW(siblingName(target, n).c_str());
        for (int n = 0; n < kNames && file_ == INVALID_HANDLE_VALUE; ++n) {
            name_ = siblingName(target, n);
            file_ = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, security, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        if (file_ == INVALID_HANDLE_VALUE)
            fail(kCannotOpenFile);
    }
    ~SiblingFile() {
        close();
        if (!committed_)
            DeleteFileW(name_.c_str());
    }
    SiblingFile(const SiblingFile &) = delete;
    SiblingFile &operator=(const SiblingFile &) = delete;

    void write(const std::string &bytes) {
        DWORD written = 0;
        if (!WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file_))
            fail(kWriteFailed);
        close();
    }

    // Takes the place of an existing target, which keeps its access rights and attributes.
    void replace(const FileName &target) {
        if (!ReplaceFileW(target.wideText().c_str(), name_.c_str(), nullptr, 0, nullptr, nullptr))
            fail(kWriteFailed);
        committed_ = true;
    }

    // Takes a name no file holds; fails when one appeared meanwhile.
    void move(const FileName &target) {
        if (!MoveFileExW(name_.c_str(), target.wideText().c_str(), MOVEFILE_WRITE_THROUGH))
            fail(kCannotOpenFile);
        committed_ = true;
    }

private:
    static std::u16string siblingName(const FileName &target, int n) {
        std::u16string name = target.wideText();
        name += u".new";
        name += utf8ToUtf16(std::to_string(n));
        return name;
    }

    void close() {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

    std::u16string name_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool committed_ = false;
};

void writeExistingFile(const FileName &fileName, const std::string &text) {
    // A file that cannot be written (read-only, or held without write sharing) is left alone.
    if (!opensForWriting(fileName))
        fail(kCannotOpenFile);
    SiblingFile sibling(fileName, nullptr);
    sibling.write(withCrLf(text));
    sibling.replace(fileName);
}

void writeNewFile(const FileName &fileName, const std::string &text) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(newFileAccessList().c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        fail(kInternalError);
    std::unique_ptr<void, LocalGuard> descriptorGuard(descriptor);
    SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    SiblingFile sibling(fileName, &security);
    sibling.write(text);
    sibling.move(fileName);
}

} // namespace

PlainTextEntrySerializer::PlainTextEntrySerializer() {
    stream_.exceptions(std::ios_base::failbit | std::ios_base::badbit);
}

void PlainTextEntrySerializer::writeKey(const std::string &key) {
    stream_ << key << '\n';
}

void PlainTextEntrySerializer::writeEntry(const std::string &key, const std::string &value) {
    stream_ << key << '=' << value << '\n';
}

void ConfigSerializer::serialize(const IConfig &config) {
    for (std::string_view keyView : config.getKeys()) {
        const std::string key(keyView);
        try {
            if (config.hasValue(key))
                serializer_.writeEntry(key, config.getText(key));
            else
                serializer_.writeKey(key);
        } catch (const std::exception &) {
            if (stopOnError_)
                throw;
        }
    }
}

std::u16string newFileAccessList() {
    std::u16string list = u"D:(A;;FA;;;BA)(A;;FR;;;";
    list += domainUsersSid();
    list += u")(A;;FR;;;WD)";
    return list;
}

void exportConfig(const IConfig &config, const FileName &fileName) {
    PlainTextEntrySerializer serializer;
    ConfigSerializer(serializer, true).serialize(config);
    std::string text = serializer.text();

    if (!fileName.isCanonical())
        throw std::logic_error("canonicalized file name expected");
    makeFolders(fileName);
    if (text.empty())
        text.assign(1, ' ');

    if (opensForReading(fileName))
        writeExistingFile(fileName, text);
    else
        writeNewFile(fileName, text);
}

} // namespace settings_impl
