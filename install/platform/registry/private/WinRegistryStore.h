// The registry's store, private to the registry's units: the tree of keys and values of one machine,
// read from and written to <machine>/registry/registry.txt in the text form WinRegistry.h describes,
// and a call's session on it, which holds the store's locks. Views, handles and access rights belong
// to the calls (WinRegistry.cpp).
#pragma once

#include "WinRegistryTypes.h"
#include "WinTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wpx {
class Machine;
struct RegistryStore;
} // namespace wpx

namespace wpx::registry {

enum Deny { DenyNone, DenyWrite, DenyAll };

// The form in which names are compared and sorted: upper case by character, beyond ASCII too.
std::string upper(const std::string &text);

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    std::map<std::string, std::unique_ptr<Key>> children; // by upper-cased name: Windows' sorted order
    std::vector<Value> values;                            // in the order they were first set
    Deny deny = DenyNone;
    bool isVolatile = false; // created with REG_OPTION_VOLATILE: takes volatile children only

    Key *child(const std::string &childName) const {
        auto found = children.find(upper(childName));
        return found == children.end() ? nullptr : found->second.get();
    }
    Key *addChild(const std::string &childName) {
        auto &slot = children[upper(childName)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = childName;
        }
        return slot.get();
    }
    Value *value(const std::string &valueName) {
        for (Value &v : values)
            if (upper(v.name) == upper(valueName))
                return &v;
        return nullptr;
    }
};

using Path = std::vector<std::string>;

// The levels of a path written with backslashes; empty levels are left out.
Path splitPath(const std::string &text);

// The key at `path` below `root`; null when there is none.
Key *find(Key &root, const Path &path);

// The tree as the store's text, with its version line.
std::string exportTree(const Key &root);

// Parses registry text into `root` (merging). False with a message on the first bad line.
bool parseInto(Key &root, const std::string &text, std::string &error);

// A call's hold on the store: the process lock, the machine's file lock, the tree fresh from disk.
// The store's lock is taken before the machine's and the kernel handle table's (WinState.h).
class Session {
public:
    explicit Session(bool write);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Key &root();
    bool corrupt() const;

    // Writes the tree to a new file, on disk before it moves over the old one. A save that fails
    // leaves the old file, and the tree is read from it again: the change is not kept.
    LSTATUS save();

private:
    void remember(const std::string &path);
    void reload();

    std::shared_ptr<wpx::Machine> machine;
    std::shared_ptr<wpx::RegistryStore> store;
    std::lock_guard<std::mutex> guard;
    wpx::RegistryStore &s;
    int lockFd = -1;
};

} // namespace wpx::registry
