/*
 * Keeps one menu record per window, made by the first successful GetSystemMenu call and dropped by
 * a destroy hook. A record holds only the commands EnableMenuItem has touched, and a command
 * without an entry counts as enabled. One lock guards both the window table and the records.
 */
#include "WinMenu.h"
#include "WinError.h"
#include "WinHandleTable.h"
#include "WinState.h"
#include "private/WinWindowInternal.h"

#include <map>
#include <mutex>

// The process's menus (wpx::Process::menus).
struct wpx::MenuState {
    std::mutex lock;
    std::map<HWND, HMENU> systemMenus;
    wpx::HandleTable<std::map<UINT, bool>, wpx::MenuHandles> menus; // command -> enabled
};

namespace {

wpx::MenuState &state() {
    return wpx::process().menus.get(); // never destroyed: windows may go at exit
}

void forgetSystemMenu(HWND hWnd) {
    std::lock_guard<std::mutex> guard(state().lock);
    auto found = state().systemMenus.find(hWnd);
    if (found == state().systemMenus.end())
        return;
    state().menus.remove(reinterpret_cast<uintptr_t>(found->second));
    state().systemMenus.erase(found);
}

} // namespace

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
    static std::once_flag hooked;
    // Hooked once, before the first record can be made, so that the hook is in place whenever
    // there is a record to forget.
    std::call_once(hooked, [] { wpx::win::addDestroyHook(forgetSystemMenu); });
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(state().lock);
    HMENU &menu = state().systemMenus[hWnd];
    if (!menu)
        menu = reinterpret_cast<HMENU>(state().menus.add({}));
    // Emptying the map is enough to enable everything, as a missing entry means enabled; the
    // handle itself stays valid for callers that hold it.
    if (bRevert) {
        if (auto *commands = state().menus.find(reinterpret_cast<uintptr_t>(menu)))
            commands->clear();
        return nullptr;
    }
    return menu;
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    std::lock_guard<std::mutex> guard(state().lock);
    auto *menu = state().menus.find(reinterpret_cast<uintptr_t>(hMenu));
    if (menu == nullptr)
        return -1;
    auto item = menu->find(uIDEnableItem);
    // Read before the write below replaces it. Greying a new command gives MF_ENABLED (0), greying
    // it again gives MF_GRAYED (1), also when MF_DISABLED had been used.
    bool wasEnabled = item == menu->end() || item->second;
    (*menu)[uIDEnableItem] = (uEnable & (MF_GRAYED | MF_DISABLED)) == 0;
    return wasEnabled ? MF_ENABLED : MF_GRAYED;
}

namespace wpx {

bool menuItemEnabled(HMENU menu, UINT command) {
    std::lock_guard<std::mutex> guard(state().lock);
    auto *found = state().menus.find(reinterpret_cast<uintptr_t>(menu));
    if (found == nullptr)
        return true;
    auto item = found->find(command);
    return item == found->end() || item->second;
}

} // namespace wpx
