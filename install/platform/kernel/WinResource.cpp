/*
 * Keeps one in-process table of typed, named blobs and serves it through the Windows resource
 * calls. Registration adds a record, or replaces the bytes of the one with the same key, under the
 * table's lock. The Find functions turn their arguments into ids and pick the best language among
 * the records that match. The handle they return is the record's address: LoadResource passes it
 * on unchanged, and LockResource and SizeofResource cast it back to reach the bytes.
 */
#include "WinResource.h"

#include "WinCodePage.h"
#include "WinError.h"
#include "WinMachineUtil.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

bool sameId(const wpx::ResourceId &a, const wpx::ResourceId &b) {
    // An integer id and a text do not match even when they show the same digits: "10" stays a
    // text, while "#10" has already become the integer 10 in fromText.
    if (a.isInteger != b.isInteger)
        return false;
    return a.isInteger ? a.id == b.id : wpx::asciiLower(a.text) == wpx::asciiLower(b.text);
}

// "#123" names the integer id 123, as the resource functions of Windows read it.
wpx::ResourceId fromText(std::string text) {
    wpx::ResourceId r;
    // At most five digits may follow the '#', which keeps std::stoul far from overflow. "#65535"
    // becomes an id, "#65536" fails the range test below and stays a text, and so does a lone "#".
    if (text.size() > 1 && text[0] == '#' &&
        std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        text.size() <= 6) {
        const unsigned long value = std::stoul(text.substr(1));
        if (value <= 0xFFFF) {
            r.isInteger = true;
            r.id = static_cast<WORD>(value);
            return r;
        }
    }
    r.text = std::move(text);
    return r;
}

struct Resource {
    wpx::ResourceId type;
    wpx::ResourceId name;
    WORD language = 0;
    std::vector<unsigned char> bytes;
};

// A deque keeps each record in place, so a handle (its address) stays valid while others are added.
std::mutex &tableLock() {
    // Built on first use, so a registration that runs before main finds the lock and the table
    // ready whatever the order of static initialisation.
    static std::mutex lock;
    return lock;
}
std::deque<Resource> &table() {
    static std::deque<Resource> resources;
    return resources;
}

const WORD kUsEnglish = 0x0409;

HRSRC find(const wpx::ResourceId &type, const wpx::ResourceId &name, WORD language) {
    std::lock_guard<std::mutex> guard(tableLock());
    bool typeSeen = false;
    Resource *best = nullptr;
    int bestRank = 99;
    for (Resource &r : table()) {
        if (!sameId(r.type, type))
            continue;
        typeSeen = true;
        if (!sameId(r.name, name))
            continue;
        // The lower rank wins. A request for 0x0407 with records in 0x0409 (rank 2) and 0 (rank 1)
        // gets the neutral one.
        const int rank = r.language == language ? 0 : r.language == 0 ? 1 : r.language == kUsEnglish ? 2 : 3;
        // The strict comparison lets the record registered first win among equal ranks.
        if (rank < bestRank) {
            best = &r;
            bestRank = rank;
        }
    }
    if (!best) {
        SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(best);
}

} // namespace

namespace wpx {

ResourceId ResourceId::of(LPCSTR value) {
    // This test must come before the text is read, because a small integer passed as a pointer
    // addresses no string. Null would pass as the integer 0, so the Find functions reject it
    // beforehand.
    if (IS_INTRESOURCE(value)) {
        ResourceId r;
        r.isInteger = true;
        r.id = static_cast<WORD>(reinterpret_cast<uintptr_t>(value));
        return r;
    }
    return fromText(value);
}

ResourceId ResourceId::of(LPCWSTR value) {
    if (IS_INTRESOURCE(value)) {
        ResourceId r;
        r.isInteger = true;
        r.id = static_cast<WORD>(reinterpret_cast<uintptr_t>(value));
        return r;
    }
    // Converted to UTF-8 so that wide and narrow lookups compare against the same stored texts.
    return fromText(wpx::utf16ToUtf8Lenient(std::u16string(value)));
}

void registerResource(const ResourceId &type, const ResourceId &name, WORD language,
                      std::vector<unsigned char> bytes) {
    // Held over both the search and the insertion, so two threads registering the same key cannot
    // both add a record.
    std::lock_guard<std::mutex> guard(tableLock());
    for (Resource &r : table()) {
        if (sameId(r.type, type) && sameId(r.name, name) && r.language == language) {
            // The record stays where it is, so a handle found earlier still names it and now leads
            // to the new bytes.
            r.bytes = std::move(bytes);
            return;
        }
    }
    table().push_back(Resource{type, name, language, std::move(bytes)});
}

void registerResource(const ResourceId &type, const ResourceId &name, WORD language, const void *data,
                      size_t size) {
    const auto *begin = static_cast<const unsigned char *>(data);
    registerResource(type, name, language, std::vector<unsigned char>(begin, begin + size));
}

} // namespace wpx

HRSRC FindResourceA(HMODULE, LPCSTR lpName, LPCSTR lpType) {
    if (!lpName || !lpType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return find(wpx::ResourceId::of(lpType), wpx::ResourceId::of(lpName), 0);
}

HRSRC FindResourceW(HMODULE, LPCWSTR lpName, LPCWSTR lpType) {
    if (!lpName || !lpType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return find(wpx::ResourceId::of(lpType), wpx::ResourceId::of(lpName), 0);
}

HRSRC FindResourceExA(HMODULE, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
    if (!lpName || !lpType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The type comes before the name in this function's parameters, the reverse of FindResourceA;
    // find takes the type first in both cases.
    return find(wpx::ResourceId::of(lpType), wpx::ResourceId::of(lpName), wLanguage);
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return hResInfo;
}

LPVOID LockResource(HGLOBAL hResData) {
    if (!hResData)
        return nullptr;
    // This points into the record's own storage, so the caller has nothing to free. The bytes
    // carry no added terminator; their length comes from SizeofResource.
    return reinterpret_cast<Resource *>(hResData)->bytes.data();
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(reinterpret_cast<Resource *>(hResInfo)->bytes.size());
}
