#include "WinMenu.h"
#include "WinError.h"
#include "WinWindowInternal.h"

#include <map>
#include <mutex>

namespace {

struct MenuState {
    std::mutex lock;
    std::map<HWND, HMENU> systemMenus;
    std::map<HMENU, std::map<UINT, bool>> menus; // command -> enabled
    uintptr_t nextMenuId = 0x50000;
};

MenuState &state() {
    static auto *menus = new MenuState; // never destroyed: windows may go at exit
    return *menus;
}

void forgetSystemMenu(HWND hWnd) {
    std::lock_guard<std::mutex> guard(state().lock);
    auto found = state().systemMenus.find(hWnd);
    if (found == state().systemMenus.end())
        return;
    state().menus.erase(found->second);
    state().systemMenus.erase(found);
}

} // namespace

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
    static std::once_flag hooked;
    std::call_once(hooked, [] { wpx::win::addDestroyHook(forgetSystemMenu); });
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(state().lock);
    HMENU &menu = state().systemMenus[hWnd];
    if (!menu) {
        menu = reinterpret_cast<HMENU>(state().nextMenuId++);
        state().menus[menu];
    }
    if (bRevert) {
        state().menus[menu].clear();
        return nullptr;
    }
    return menu;
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    std::lock_guard<std::mutex> guard(state().lock);
    auto menu = state().menus.find(hMenu);
    if (menu == state().menus.end())
        return -1;
    auto item = menu->second.find(uIDEnableItem);
    bool wasEnabled = item == menu->second.end() || item->second;
    menu->second[uIDEnableItem] = (uEnable & (MF_GRAYED | MF_DISABLED)) == 0;
    return wasEnabled ? MF_ENABLED : MF_GRAYED;
}

namespace wpx {

bool menuItemEnabled(HMENU menu, UINT command) {
    std::lock_guard<std::mutex> guard(state().lock);
    auto found = state().menus.find(menu);
    if (found == state().menus.end())
        return true;
    auto item = found->second.find(command);
    return item == found->second.end() || item->second;
}

} // namespace wpx
