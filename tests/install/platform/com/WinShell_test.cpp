// The shell's links and file associations, on a machine with its programs.
#include "ProcessFixtures.h"

#include "Windows.h"

#include <string>

using wpxtest::installFixture;

namespace {

// Saves a shell link to the machine's disk and loads it into a second object, then looks up the
// program for a document through file associations in the registry. Both tests go from refusal to
// success: the link calls fail until COM is started and the class id is right, and the lookup
// fails until an association is imported. The associations build on each other, so the order of
// the steps matters.
class WinShellTest : public wpxtest::MachineTest {};

TEST_F(WinShellTest, ShellLinksAreSavedAndLoaded) {
    IShellLinkA *link = nullptr;
    // COM has not been started on this thread yet, so even the right class id is refused.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                               reinterpret_cast<void **>(&link)),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // An interface id is passed where a class id belongs, which names no registered class.
    EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                               reinterpret_cast<void **>(&link)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                               reinterpret_cast<void **>(&link)),
              S_OK);
    // A path with a line break and an empty path are both refused; the valid path set next is the
    // one saved.
    EXPECT_EQ(link->SetPath("C:\\a\r\nb.exe"), E_INVALIDARG);
    EXPECT_EQ(link->SetPath(""), E_INVALIDARG);
    ASSERT_EQ(link->SetPath("C:\\Program Files\\App\\app.exe"), S_OK);
    ASSERT_EQ(link->SetArguments("\"x y\" -z"), S_OK);
    IPersistFile *file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)), S_OK);
    // 0x80070003 is Win32 error 3, path not found, as an HRESULT: Save does not create the folder.
    EXPECT_EQ(file->Save(u"C:\\Missing\\x.lnk", TRUE), static_cast<HRESULT>(0x80070003));
    ASSERT_EQ(file->Save(u"C:\\Users\\user\\x.lnk", TRUE), S_OK);
    // Both references go before the load, so the values read later come from the file and not from
    // this object.
    file->Release();
    link->Release();

    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IPersistFile,
                               reinterpret_cast<void **>(&file)),
              S_OK);
    ASSERT_EQ(file->Load(u"C:\\Users\\user\\x.lnk", STGM_READ), S_OK);
    // The loaded object is asked for its link interface, through which path and arguments are
    // read.
    ASSERT_EQ(file->QueryInterface(IID_IShellLinkA, reinterpret_cast<void **>(&link)), S_OK);
    char text[MAX_PATH];
    ASSERT_EQ(link->GetPath(text, sizeof text, nullptr, 0), S_OK);
    EXPECT_STREQ(text, "C:\\Program Files\\App\\app.exe");
    ASSERT_EQ(link->GetArguments(text, sizeof text), S_OK);
    EXPECT_STREQ(text, "\"x y\" -z");
    wpxtest::writeHostFile(machine().host("C:\\Users\\user\\not.lnk"), "Target=C:\\x.exe\n");
    // The extension alone does not make a file a link; this content is refused.
    EXPECT_EQ(file->Load(u"C:\\Users\\user\\not.lnk", STGM_READ), E_FAIL);
    // Both interfaces are released before COM is stopped.
    link->Release();
    file->Release();
    CoUninitialize();
}

TEST_F(WinShellTest, FindExecutableFollowsTheAssociations) {
    wpxtest::writeHostFile(machine().host("C:\\Docs\\page.html"), "<html/>");
    wpxtest::writeHostFile(machine().host("C:\\Docs\\note.xyz"), "?");
    char result[MAX_PATH];
    // FindExecutableA returns a number in the guise of a handle: above 32 means success, and
    // smaller values are the SE_ERR codes.
    auto find = [&](const char *file, const char *folder = nullptr) {
        return reinterpret_cast<intptr_t>(FindExecutableA(file, folder, result));
    };
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(find("C:\\Docs\\missing.html"), SE_ERR_FNF);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(wpxtest::kLastErrorSentinel);
    // The file exists this time, but nothing is registered for .html yet.
    EXPECT_EQ(find("C:\\Docs\\page.html"), SE_ERR_NOASSOC);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_ASSOCIATION));
    std::string error;
    // The extension names a class, and the open command of that class names the program.
    ASSERT_TRUE(
        wpx::registryImport("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.html]\n@=\"MachineHTML\"\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\MachineHTML\\shell\\open\\command]\n"
                            "@=\"C:\\\\Web\\\\web.exe %1\"\n",
                            error))
        << error;
    // The bare name is found through the folder argument. The result is the program of the command
    // without its %1.
    EXPECT_GT(find("page.html", "C:\\Docs"), 32);
    EXPECT_STREQ(result, "C:\\Web\\web.exe");
    // The user's class for .html takes precedence over the machine's. Its command quotes a path
    // with a blank, and the result comes without the quotes.
    ASSERT_TRUE(wpx::registryImport("[HKEY_CURRENT_USER\\Software\\Classes\\.html]\n@=\"UserHTML\"\n"
                                    "[HKEY_CURRENT_USER\\Software\\Classes\\UserHTML\\shell\\open\\command]\n"
                                    "@=\"\\\"C:\\\\User Web\\\\web.exe\\\" -url \\\"%1\\\"\"\n",
                                    error))
        << error;
    EXPECT_GT(find("C:\\Docs\\page.html"), 32);
    EXPECT_STREQ(result, "C:\\User Web\\web.exe");
    // The associations for .html leave other extensions without one.
    EXPECT_EQ(find("C:\\Docs\\note.xyz"), SE_ERR_NOASSOC);
    installFixture(machine(), "C:\\Tools\\print.exe");
    // A program needs no association: it is its own result.
    EXPECT_GT(find("C:\\Tools\\print.exe"), 32);
    EXPECT_STREQ(result, "C:\\Tools\\print.exe");
}

} // namespace
