// The one handle table of the machine. Every table of handles (kernel objects, internet handles,
// crypt contexts and hashes, modules) is a wpx::HandleTable<T, Kind>: the Kind says which values
// the table gives out, so that a handle of one kind is never a valid value of another, as on Windows:
//
//   KernelHandles    files, find searches, events, mutexes, threads, processes, mappings, pipes and
//                    registry keys: 0x100, 0x104, ... (multiples of 4, below the internet handles)
//   InternetHandles  sessions, connections, requests: 0xCC0004, 0xCC0008, ...
//   CryptHandles     crypt contexts and hashes: 0xD00004, 0xD00008, ...
//   ModuleHandles    modules: the value is an address the caller names, not one the table picks
//                    (an HMODULE is an address: a loaded library's record; the program's own
//                    module, outside the table, is 0x400000)
//   WindowHandles    windows: 0x20000, 0x20001, ... (the desktop has a fixed value below them)
//   FontHandles      fonts: 0x30000, ...
//   WindowDcHandles  DCs of windows (GetDC): 0x40000, ...
//   MenuHandles      menus: 0x50000, ...
//   GdiHandles       brushes, bitmaps and memory DCs: 0x60000, ... (the stock objects have fixed
//                    values below them, 0x5F000...; cursors lie above, 0x5E0000...)
//
// Window, menu and GDI handles are the window layer's (user and GDI objects), namespaces of their
// own as on Windows: their values may equal kernel handles' without being valid for CloseHandle.
//
// A value closed is not given out again until the range has been used up (then the first free value
// after the last one given is), so a stale handle fails rather than naming a newer object. The table
// takes no lock: its owner guards it with the lock declared beside it (wpx::Process in WinState.h;
// the window layer's state in WinUi.cpp, WinMenu.cpp, WinGdi.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

namespace wpx {

// A kind of handle: the values its table gives out, or (Addresses) that its values are addresses.
template <uintptr_t First, uintptr_t Last, uintptr_t Step, bool Addresses = false> struct HandleKind {
    static constexpr uintptr_t first = First, last = Last, step = Step;
    static constexpr bool addresses = Addresses;
};

using KernelHandles = HandleKind<0x100, 0xCBFFFC, 4>;
using InternetHandles = HandleKind<0xCC0004, 0xCFFFFC, 4>;
using CryptHandles = HandleKind<0xD00004, 0xDFFFFC, 4>;
using WindowHandles = HandleKind<0x20000, 0x2FFFF, 1>;
using MenuHandles = HandleKind<0x50000, 0x5DFFF, 1>;
using FontHandles = HandleKind<0x30000, 0x3FFFF, 1>;
using WindowDcHandles = HandleKind<0x40000, 0x4FFFF, 1>;
using GdiHandles = HandleKind<0x60000, 0x5DFFFF, 1>;
using ModuleHandles = HandleKind<1, UINTPTR_MAX, 1, true>;

template <class T, class Kind> class HandleTable {
public:
    using Entries = std::map<uintptr_t, T>;

    // Whether the value is one this kind of table can give out.
    static constexpr bool inRange(uintptr_t value) {
        return value >= Kind::first && value <= Kind::last && (value - Kind::first) % Kind::step == 0;
    }

    // Registers the object under a new value; 0 when every value of the range is in use.
    uintptr_t add(T object) {
        static_assert(!Kind::addresses, "a table of addresses is filled with insert");
        uintptr_t value = next;
        for (;;) {
            if (!entries.count(value))
                break;
            value = after(value);
            if (value == next)
                return 0;
        }
        next = after(value);
        entries.emplace(value, std::move(object));
        return value;
    }

    // Registers the object under the value the caller gives: an address, or a fixed value outside the
    // range (the desktop window's); false for null or a value in use.
    bool insert(uintptr_t value, T object) {
        if (value == 0 || entries.count(value))
            return false;
        entries.emplace(value, std::move(object));
        return true;
    }

    // The object of an open value, or null. The pointer stays valid until the value is removed.
    T *find(uintptr_t value) {
        auto found = entries.find(value);
        return found == entries.end() ? nullptr : &found->second;
    }

    // Removes the value and hands its object back (to be destroyed outside the owner's lock); false
    // when it was not open.
    bool remove(uintptr_t value, T *removed = nullptr) {
        auto found = entries.find(value);
        if (found == entries.end())
            return false;
        if (removed != nullptr)
            *removed = std::move(found->second);
        entries.erase(found);
        return true;
    }

    size_t size() const { return entries.size(); }
    // Every open value with its object, in the order of the values.
    Entries &all() { return entries; }
    const Entries &all() const { return entries; }

private:
    // The last value of the range, and the value that follows another (the first after the last).
    static constexpr uintptr_t top = Kind::last - (Kind::last - Kind::first) % Kind::step;
    static constexpr uintptr_t after(uintptr_t value) {
        return value >= top ? Kind::first : value + Kind::step;
    }

    Entries entries;
    uintptr_t next = Kind::first;
};

} // namespace wpx
