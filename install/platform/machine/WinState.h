// The two owners of the emulated system's state.
//
// wpx::Machine is what belongs to the machine folder: its path, the profile, the registry store
// loaded from it, the clock's reference and time scale, the state files. One Machine object stands
// for the current machine folder; switching machines (wpx::useMachine, or wpx::createMachine of the
// current folder) puts a new one in its place, so that nothing of the old machine is seen again. A
// caller that holds the old object (a registry call under way) finishes on it; it is deleted with
// its last holder. wpx::machine() gives the current one, made on first use from WPX_MACHINE.
//
// wpx::Process is what belongs to this process, whatever machine it runs on: its handle tables
// (kernel objects, internet handles, crypt contexts and hashes, modules), its threads by id, and the
// window layer's state: windows and classes, menus, GDI objects and device contexts, the threads'
// message queues and timers. The window layer's records are its own types (ui/: WinUi.cpp,
// WinMenu.cpp, WinGdi.cpp, WinMessage.cpp); the process holds them as ProcessParts, each made on
// first use. All of it stays with the process across a switch of machine. COM objects live by their
// references. wpx::process() is made on first use and never deleted: static destructors and threads
// at exit may still close handles, post messages and destroy windows.
//
// State outside the two owners, each kept by its own unit under a lock of its own: the child
// processes this process started (kernel/WinProcess.cpp), the paths deleted when their handle closes
// (files/WinFile.cpp), the mapped views (kernel/WinFileMapping.cpp), the C runtime's text-mode
// descriptors (files/WinCrt.cpp), the dialog registry (ui/WinDialog.cpp), the program's resources
// (kernel/WinResource.cpp), the ATL module and its dialog objects (atl/Atl.cpp), the message tables
// of modules (base/WinError.cpp), the host-call table (WinHost.cpp), the terminal display
// (WinTerminalDisplay.cpp) and the browser engine (WinBrowserEngine.cpp).
//
// Lock order. A thread holding one of these locks takes only locks listed below it, never one above:
//
//   wpx::waitLock()                the waitable objects (WinSync.cpp); under it the message queues'
//   MessageQueues::lock            Process::messages (WinMessage.cpp); under it the terminal display's
//   UiState::lock                  Process::ui, windows and classes (WinUi.cpp); under it the machine's
//   RegistryStore::lock            a registry call's session (WinRegistryStore.cpp); under it the ones below
//   Machine::lock                  one machine's profile, clock and store pointer
//   the current machine's lock     only the pointer to the current Machine (WinMachine.cpp)
//   MenuState::lock, GdiState::lock   Process::menus and gdi (WinMenu.cpp, WinGdi.cpp)
//   Process::kernelLock, internetLock, cryptLock, modulesLock, threadsLock
//
// The last nine are leaves: nothing is taken while one is held (the Machine fills its clock and
// scale outside its lock, as they read the profile). An object leaves its table under the table's
// lock and is destroyed after the lock is released (a file's descriptor closes, a transfer ends).
// The window layer calls window procedures, destroy hooks and other threads' queues with none of its
// locks held. Every other lock of the platform (the terminal display's, the browser engine's, a
// WinINet request's) may be held while one of the leaves is taken, never taken while a leaf is held.
#pragma once

#include "WinHandleTable.h"
#include "WinTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace wpx {

class KernelObject;
class ThreadObject;
struct InternetObject;
struct CryptObject;
struct ModuleRecord;
struct RegistryStore;
struct UiState;
struct MenuState;
struct GdiState;
struct MessageQueues;

// A part of the process's state whose type only its own unit knows (the window layer's): made on
// first use by that unit and never deleted, like the process itself.
template <class T> class ProcessPart {
public:
    T &get() {
        std::call_once(made, [this] { value = new T; });
        return *value;
    }

private:
    std::once_flag made;
    T *value = nullptr;
};

class Machine {
public:
    explicit Machine(std::string folder) : folder(std::move(folder)) {}

    const std::string folder; // the machine folder on the host

    std::string registryFolder() const { return folder + "/registry"; }
    std::string stateFolder() const { return folder + "/state"; }

    // A profile value by its lower-case key; empty when unset. Read from profile.txt on first use.
    std::string profileValue(const std::string &lowerKey);

    // The clock: the host clocks at the moment the machine was first asked the time, the local time
    // the profile pins, and the time scale. Filled on first use by `make` (under the machine's lock).
    struct Clock {
        int64_t wallNs = 0; // host wall clock, ns since the epoch
        int64_t monoNs = 0; // host monotonic clock at the same moment
        bool pinned = false;
        SYSTEMTIME pinnedTime{};
    };
    Clock clock(Clock (*make)());
    double timeScale(double (*read)());

    // The registry store of this machine, made by the registry on first use.
    std::shared_ptr<RegistryStore> registry(std::shared_ptr<RegistryStore> (*make)());

private:
    std::mutex lock;
    std::map<std::string, std::string> profile;
    bool profileLoaded = false;
    bool clockSet = false;
    Clock clockValue;
    double scale = 0;
    std::shared_ptr<RegistryStore> store;
};

// The current machine (see above).
std::shared_ptr<Machine> machine();

// Puts a new Machine for `folder` in place of the current one.
void replaceMachine(const std::string &folder);

class Process {
public:
    std::mutex kernelLock;
    HandleTable<std::shared_ptr<KernelObject>, KernelHandles> kernel;

    std::mutex internetLock;
    HandleTable<std::shared_ptr<InternetObject>, InternetHandles> internet;

    std::mutex cryptLock; // also guards the contexts and hashes themselves
    HandleTable<std::shared_ptr<CryptObject>, CryptHandles> crypt;

    std::mutex modulesLock; // also guards the module records and the DLL folder
    HandleTable<std::shared_ptr<ModuleRecord>, ModuleHandles> modules;
    std::string dllDirectory; // SetDllDirectoryA's folder

    // Thread ids to thread objects, for OpenThread. An entry expires when the last handle is closed
    // and the thread has ended; a reused id replaces it.
    std::mutex threadsLock;
    std::map<DWORD, std::weak_ptr<ThreadObject>> threads;

    // The window layer's tables, each with its lock: windows and classes (WinUi.cpp), menus
    // (WinMenu.cpp), GDI objects and device contexts (WinGdi.cpp), the threads' message queues and
    // timers (WinMessage.cpp).
    ProcessPart<UiState> ui;
    ProcessPart<MenuState> menus;
    ProcessPart<GdiState> gdi;
    ProcessPart<MessageQueues> messages;
};

// This process's state (see above).
Process &process();

} // namespace wpx
