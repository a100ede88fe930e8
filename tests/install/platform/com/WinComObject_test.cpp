// The machine's COM objects: which interface QueryInterface hands out for each IID, and the
// reference count that ends the object.
#include "TestMachine.h"
#include "Windows.h"

namespace {

// Creates COM objects by class id and compares the pointers QueryInterface gives with a table of
// expected answers, then follows the reference count of one object down to zero. COM is started
// for each test after the machine has been set to its recording browser, and stopped before the
// machine is torn down. The query helper gives back pointers that are meant for comparison, while
// create hands its caller a reference to release.
class WinComObjectTest : public wpxtest::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        machine().reprofile({{"WebBrowser", "recording"}});
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        MachineTest::TearDown();
    }

    // The caller owns the one reference returned. A failed creation gives null, so the tests
    // assert on the result before using it.
    static IUnknown *create(const GUID &clsid) {
        IUnknown *object = nullptr;
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void **>(&object)),
            S_OK);
        return object;
    }
    // The pointer QueryInterface gives for the IID (released again at once), null when it fails.
    static void *query(IUnknown *object, const GUID &iid) {
        // Starts as a non-null value, so that a refused interface must be seen to write null.
        void *out = reinterpret_cast<void *>(1);
        HRESULT result = object->QueryInterface(iid, &out);
        if (result != S_OK) {
            EXPECT_EQ(result, E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
            return nullptr;
        }
        // The reference is given back at once. The pointer stays good for comparison because the
        // caller still holds its own reference to the object.
        static_cast<IUnknown *>(out)->Release();
        return out;
    }
};

struct Answer {
    const char *name;
    const GUID *clsid;
    const GUID *asked;
    const GUID *sameAs; // the IID that gives the same pointer; null: E_NOINTERFACE
};

// Where several interfaces of an object derive from the one asked for, the order of its list
// decides. IOleWindow is a base of both IOleInPlaceObject and IOleInPlaceActiveObject, and the
// first of these is expected to answer.
const Answer answers[] = {
    {"link: IUnknown is its first interface", &CLSID_ShellLink, &IID_IUnknown, &IID_IShellLinkA},
    {"link: IPersistFile", &CLSID_ShellLink, &IID_IPersistFile, &IID_IPersistFile},
    {"link: no IDispatch", &CLSID_ShellLink, &IID_IDispatch, nullptr},
    {"browser: IUnknown is its first interface", &CLSID_WebBrowser, &IID_IUnknown, &IID_IWebBrowser2},
    {"browser: IDispatch is IWebBrowser2's", &CLSID_WebBrowser, &IID_IDispatch, &IID_IWebBrowser2},
    {"browser: IOleWindow is the first that answers it", &CLSID_WebBrowser, &IID_IOleWindow,
     &IID_IOleInPlaceObject},
    {"browser: IOleInPlaceActiveObject", &CLSID_WebBrowser, &IID_IOleInPlaceActiveObject,
     &IID_IOleInPlaceActiveObject},
    {"browser: IConnectionPoint", &CLSID_WebBrowser, &IID_IConnectionPoint, &IID_IConnectionPoint},
    {"browser: not a client site", &CLSID_WebBrowser, &IID_IOleClientSite, nullptr},
};

TEST_F(WinComObjectTest, QueryInterfaceAnswersFromTheInterfaceList) {
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.name);
        IUnknown *object = create(*a.clsid);
        ASSERT_NE(object, nullptr);
        void *given = query(object, *a.asked);
        if (a.sameAs == nullptr) {
            EXPECT_EQ(given, nullptr);
        } else {
            EXPECT_NE(given, nullptr);
            // Where asked and sameAs are the same IID, this checks that asking twice gives the
            // same pointer.
            EXPECT_EQ(given, query(object, *a.sameAs));
            // Every interface hands out the same identity.
            EXPECT_EQ(query(static_cast<IUnknown *>(given), IID_IUnknown), query(object, IID_IUnknown));
        }
        // A null out pointer gives E_POINTER even in the rows whose interface the object does not
        // have.
        EXPECT_EQ(object->QueryInterface(*a.asked, nullptr), E_POINTER);
        object->Release();
    }
}

TEST_F(WinComObjectTest, ReferencesAreCountedOnTheObject) {
    IUnknown *object = create(CLSID_ShellLink);
    ASSERT_NE(object, nullptr);
    IPersistFile *file = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)), S_OK);
    // Creation counts 1, QueryInterface 2 and AddRef 3.
    EXPECT_EQ(object->AddRef(), 3u);
    // Releasing through the other interface lowers the same count.
    EXPECT_EQ(file->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    // The count reaches 0 here and ends the object, so neither pointer may be used after this.
    EXPECT_EQ(object->Release(), 0u);
}

} // namespace
