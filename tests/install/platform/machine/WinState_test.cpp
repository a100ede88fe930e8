// The owners of the machine's and the process's state: the kinds of handle the process's tables give
// out, and what follows a switch of machine and what stays with the process.
#include "TestMachine.h"

#include "WinHandleTable.h"
#include "WinMachine.h"
#include "Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using KernelTable = wpx::HandleTable<int, wpx::KernelHandles>;

class HandleKindsTest : public wpxtest::MachineTest {};

TEST_F(HandleKindsTest, RegistryKeysAreKernelHandlesAndOtherKindsAreNot) {
    HANDLE file = CreateFileA("C:\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    // One table: the key's value lies between the file's and the event's, in the kernel range.
    const auto keyValue = reinterpret_cast<uintptr_t>(key);
    EXPECT_TRUE(KernelTable::inRange(keyValue)) << std::hex << keyValue;
    EXPECT_LT(reinterpret_cast<uintptr_t>(file), keyValue);
    EXPECT_LT(keyValue, reinterpret_cast<uintptr_t>(event));

    // RegCloseKey closes keys only; the file stays open.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(file)));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "x", 1, &written, nullptr));

    HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, session);
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash));
    HMODULE module = LoadLibraryA("kernel32.dll");
    ASSERT_NE(nullptr, module);

    // CloseHandle refuses what is not a kernel handle, and the handle stays usable.
    const std::pair<const char *, HANDLE> notKernel[] = {
        {"internet", session},
        {"crypt context", reinterpret_cast<HANDLE>(provider)},
        {"crypt hash", reinterpret_cast<HANDLE>(hash)},
        {"module", module},
        {"own module", GetModuleHandleA(nullptr)},
        {"predefined key", reinterpret_cast<HANDLE>(HKEY_LOCAL_MACHINE)},
    };
    for (const auto &[what, handle] : notKernel) {
        SCOPED_TRACE(what);
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    }
    // Nor does any other kind's close take a kernel handle, or a handle of a sibling kind.
    EXPECT_FALSE(InternetCloseHandle(file));
    EXPECT_FALSE(CryptReleaseContext(hash, 0));
    EXPECT_FALSE(CryptDestroyHash(provider));
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(file)));

    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE *>("abc"), 3, 0));
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    EXPECT_TRUE(InternetCloseHandle(session));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(file));
}

LRESULT plainWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

std::string windowText(HWND window) {
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

TEST(MachineSwitch, TheMachinesStateFollowsAndTheProcesssObjectsStay) {
    wpxtest::TestMachine first({{"LocalTime", "2015-01-02 09:05:03.007"}, {"UILanguages", "de-DE"}});
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Switch", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "On", 0, REG_SZ, reinterpret_cast<const BYTE *>("first"), 6));
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    SYSTEMTIME time{};
    GetLocalTime(&time);
    ASSERT_EQ(2015, time.wYear);

    // The process's objects, made on the first machine.
    HANDLE file =
        CreateFileA("C:\\kept.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "abc", 3, &done, nullptr));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = plainWindow;
    windowClass.lpszClassName = u"SwitchTest";
    ASSERT_NE(0, RegisterClassExW(&windowClass));
    HWND window =
        CreateWindowExW(0, u"SwitchTest", u"kept", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(nullptr, event);
    HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, session);
    // The window layer's: a menu item greyed, a font, a message waiting in the thread's queue.
    HMENU menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(nullptr, menu);
    ASSERT_EQ(static_cast<BOOL>(MF_ENABLED), EnableMenuItem(menu, SC_CLOSE, MF_GRAYED));
    LOGFONTA logFont{};
    logFont.lfHeight = -12;
    HFONT font = CreateFontIndirectA(&logFont);
    ASSERT_NE(nullptr, font);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 7, 0));

    {
        wpxtest::TestMachine second({{"LocalTime", "2021-06-07 10:11:12.000"}, {"UILanguages", "fr-FR"}});
        EXPECT_EQ(second.dir(), wpx::machineDir());
        // Profile, clock and registry are the second machine's.
        EXPECT_EQ("fr-FR", wpx::profileValue("UILanguages"));
        GetLocalTime(&time);
        EXPECT_EQ(2021, time.wYear);
        EXPECT_EQ(ERROR_FILE_NOT_FOUND,
                  RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Switch", 0, KEY_READ, &key));
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Switch", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, "On", 0, REG_SZ, reinterpret_cast<const BYTE *>("second"), 7));
        ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\kept.txt")) << "the first machine's drive";

        // The file, the window, the event, the internet session, the menu, the font and the message are
        // still this process's.
        char read[4] = {};
        ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(file, 0, nullptr, FILE_BEGIN));
        EXPECT_TRUE(ReadFile(file, read, 3, &done, nullptr));
        EXPECT_STREQ("abc", read);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ("kept", windowText(window));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
        EXPECT_TRUE(InternetCloseHandle(session));
        EXPECT_EQ(static_cast<BOOL>(MF_GRAYED), EnableMenuItem(menu, SC_CLOSE, MF_ENABLED));
        EXPECT_TRUE(DeleteObject(font));
        MSG message{};
        EXPECT_TRUE(PeekMessageA(&message, window, WM_USER + 1, WM_USER + 1, PM_REMOVE));
        EXPECT_EQ(7u, message.wParam);
    }

    // Back on the first machine: its own registry value, its pinned time.
    wpx::useMachine(first.dir());
    EXPECT_EQ("de-DE", wpx::profileValue("UILanguages"));
    GetLocalTime(&time);
    EXPECT_EQ(2015, time.wYear);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Switch", 0, KEY_READ, &key));
    char value[16] = {};
    DWORD size = sizeof value;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "On", nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size));
    EXPECT_STREQ("first", value);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(file));
}

} // namespace
