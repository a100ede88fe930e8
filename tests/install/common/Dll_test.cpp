/*
 * Checks how a library is loaded by path or from the system folder, how its exports are looked up
 * and called, and what the errors say. A fixture library is copied onto the test machine first,
 * since Dll loads in its constructor and throws SysError on failure. DllFunction puts a typed
 * function on top of a Dll and delays the error for a missing export until the function is used.
 * The remaining tests cover shared module handles, moves and exports that depend on the Windows
 * version of the machine's profile.
 */
#include "CommonTest.h"
#include "common/Dll.h"

#include <gmock/gmock.h>

#include <filesystem>

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

const char *const fixturePath = "C:\\Program Files\\Fixture\\fixturelib.dll";

class DllTest : public CommonTest {
protected:
    // Places the fixture library on the machine at a Windows path.
    void install(const std::string &windowsPath) {
        wpxtest::copyProgram(machine(), WPX_FIXTURE_LIBRARY, windowsPath);
    }
    // Handlers are tried in order, so SysError has to be caught before the general std::exception.
    // The call's result is discarded; only the message matters.
    template <class Call> std::string errorOf(Call call) {
        try {
            call();
        } catch (const SysError &e) {
            return e.what();
        } catch (const std::exception &e) {
            return std::string("not a SysError: ") + e.what();
        }
        return "no exception";
    }
};

using Answer = int (*)();

// The step through void (*)() keeps GCC's cast-function-type warning quiet, as that type matches
// any function there. The result may be called only if the export really takes nothing and returns
// int. A null pointer stays null, so callers can still test for it.
Answer asAnswer(FARPROC function) {
    return reinterpret_cast<Answer>(reinterpret_cast<void (*)()>(function));
}

TEST_F(DllTest, LoadsTheFixtureAndCallsItsExport) {
    install(fixturePath);
    // The same file is named exactly, without its extension, and with forward slashes and
    // different letter case.
    for (const char *name :
         {fixturePath, "C:\\Program Files\\Fixture\\fixturelib", "c:/program files/FIXTURE/FixtureLib.DLL"}) {
        Dll dll(name);
        auto answer = asAnswer(dll.getFunction("fixtureAnswer", true));
        ASSERT_NE(nullptr, answer) << name;
        EXPECT_EQ(42, answer()) << name;
    }
    // The Dll is a temporary that ends with this statement, yet the function is called two lines
    // below, so the module has to stay loaded for as long as the DllFunction needs it.
    DllFunction<Answer> function(Dll(fixturePath), "fixtureAnswer");
    EXPECT_TRUE(function.isAvailable());
    EXPECT_EQ(42, static_cast<Answer>(function)());
}

TEST_F(DllTest, FailureTextsCarryTheSystemCodes) {
    install(fixturePath);
    EXPECT_THAT(errorOf([] { Dll dll("C:\\Program Files\\Fixture\\missing.dll"); }),
                EndsWith("at Dll::Dll(): LoadLibraryW(C:\\Program Files\\Fixture\\missing.dll) failed. "
                         "System error [126]"));
    // The fixture exists under Program Files, but a system-folder load does not find it there and
    // reports 126, module not found.
    EXPECT_THAT(errorOf([] { Dll::fromSystem32Dir("fixturelib.dll"); }),
                EndsWith("LoadLibraryW(C:\\Windows\\System32\\fixturelib.dll) failed. System error [126]"));

    Dll dll(fixturePath);
    // The flag decides how a missing export is reported: false returns null, true throws with code
    // 127, procedure not found.
    EXPECT_EQ(nullptr, dll.getFunction("noSuchFunction", false));
    EXPECT_THAT(errorOf([&] { dll.getFunction("noSuchFunction", true); }),
                EndsWith("at Dll::getFunction(): GetProcAddress(" + std::string(fixturePath) +
                         ", noSuchFunction) failed. System error [127]"));

    // A file that is not a library.
    wpxtest::writeHostFile(machine().host("C:\\Program Files\\Fixture\\notes.dll"), "not a library\n");
    EXPECT_THAT(errorOf([] { Dll dll("C:\\Program Files\\Fixture\\notes.dll"); }),
                EndsWith("System error [193]"));
}

TEST_F(DllTest, AbsentFunctionThrowsOnlyWhenUsed) {
    install(fixturePath);
    // Constructing with an unknown name does not throw; the conversion to a function pointer
    // inside the try block does.
    DllFunction<Answer> function(Dll(fixturePath), "noSuchFunction");
    EXPECT_FALSE(function.isAvailable());
    try {
        Answer f = function;
        FAIL() << "converted to " << reinterpret_cast<void *>(f);
    } catch (const std::runtime_error &e) {
        EXPECT_THAT(e.what(), EndsWith("function noSuchFunction is not available"));
    }
}

TEST_F(DllTest, SystemFolderOnlyAndReferenceCounting) {
    install("C:\\Windows\\System32\\fixturelib.dll");
    Dll first = Dll::fromSystem32Dir("fixturelib.dll");
    EXPECT_EQ(u"C:\\Windows\\System32\\fixturelib.dll", first.getPath());
    HMODULE handle = first.getHandle();
    {
        // Upper case and no extension still lead to the same module, hence the same handle.
        Dll second = Dll::fromSystem32Dir("FIXTURELIB");
        EXPECT_EQ(handle, second.getHandle());
    }
    // The second owner's release leaves the module loaded for the first.
    EXPECT_EQ(42, asAnswer(first.getFunction("fixtureAnswer", true))());

    // The handle has to survive the move unchanged, and the export must still be callable through
    // the new owner.
    Dll moved = std::move(first);
    EXPECT_EQ(handle, moved.getHandle());
    EXPECT_EQ(42, asAnswer(moved.getFunction("fixtureAnswer", true))());
}

TEST_F(DllTest, SystemLibrariesExportByWindowsVersion) {
    struct Case {
        const char *osVersion;
        bool present;
    } cases[] = {{"10.0", true}, {"6.0", true}, {"5.1", false}};
    for (const Case &c : cases) {
        // The profile has to change before the libraries are loaded, so both are opened anew in
        // each pass. The two exports are expected from version 6.0 on and missing in 5.1.
        machine().reprofile({{"OsVersion", c.osVersion}});
        Dll kernel32 = Dll::fromSystem32Dir("kernel32");
        EXPECT_EQ(c.present, kernel32.getFunction("GetThreadPreferredUILanguages", false) != nullptr)
            << c.osVersion;
        Dll shell32 = Dll::fromSystem32Dir("shell32.dll");
        EXPECT_EQ(c.present, shell32.getFunction("SHGetKnownFolderPath", false) != nullptr) << c.osVersion;
    }
    // The message repeats the path as it was requested, so it ends in kernel32 without an
    // extension.
    EXPECT_THAT(errorOf([] { Dll::fromSystem32Dir("kernel32").getFunction("NoSuchExport", true); }),
                HasSubstr("GetProcAddress(C:\\Windows\\System32\\kernel32, NoSuchExport) failed"));
}

} // namespace
