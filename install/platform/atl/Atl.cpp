/*
 * Connects window handles to the dialog objects that serve them. beginCreate puts an object in a
 * per-thread slot, the new window's first message moves it into a map shared by all threads under
 * objectsLock, and DialogProc finds it there until WM_NCDESTROY or the destructor removes the
 * entry. The program's module record and the style change of CWindow are here too.
 */
#include "AtlBase.h"
#include "AtlWin.h"

#include <map>
#include <mutex>

CComModule _Module;

HRESULT CComModule::Init(void *, HINSTANCE instance, const GUID *) {
    if (initialised_)
        return E_FAIL;
    instance_ = instance;
    initialised_ = true;
    return S_OK;
}

void CComModule::Term() {
    instance_ = nullptr;
    initialised_ = false;
}

namespace {

std::mutex objectsLock;
// Call with objectsLock held. The map is never freed, so a dialog destroyed during program exit
// still finds it.
std::map<HWND, CDialogImplBase *> &objects() {
    static auto *all = new std::map<HWND, CDialogImplBase *>;
    return *all;
}

thread_local CDialogImplBase *creating = nullptr;

bool returnsItsOwnResult(UINT msg) {
    return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC);
}

// The object of the window; a new dialog's first message ties it to the object being created.
CDialogImplBase *objectOf(HWND hWnd) {
    std::lock_guard<std::mutex> guard(objectsLock);
    auto found = objects().find(hWnd);
    if (found != objects().end())
        return found->second;
    CDialogImplBase *object = creating;
    if (!object)
        return nullptr;
    // Empty the slot at once, or the next unknown window on this thread would be tied to the same
    // object.
    creating = nullptr;
    object->m_hWnd = hWnd;
    objects()[hWnd] = object;
    return object;
}

} // namespace

BOOL CWindow::ModifyStyle(DWORD remove, DWORD add, UINT flags) const {
    DWORD style = GetStyle();
    // Removal comes first, so a bit in both masks ends up set: style 6, remove 2, add 3 gives 7.
    DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | flags);
    return TRUE;
}

CDialogImplBase::~CDialogImplBase() {
    std::lock_guard<std::mutex> guard(objectsLock);
    // Searches by object, not by m_hWnd, which Attach or Detach may have changed.
    for (auto it = objects().begin(); it != objects().end();)
        it = it->second == this ? objects().erase(it) : std::next(it);
    if (creating == this)
        creating = nullptr;
}

void CDialogImplBase::beginCreate(CDialogImplBase *object) {
    creating = object;
}

INT_PTR CDialogImplBase::DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CDialogImplBase *object = objectOf(hWnd);
    if (!object)
        return FALSE;
    LRESULT result = 0;
    BOOL handled = object->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result, 0);
    if (uMsg == WM_NCDESTROY) {
        {
            // The lock must be released before OnFinalMessage: deleting the object there runs the
            // destructor, which takes the same non-recursive mutex.
            std::lock_guard<std::mutex> guard(objectsLock);
            objects().erase(hWnd);
        }
        object->m_hWnd = nullptr;
        object->OnFinalMessage(hWnd); // may delete the object
        return handled;
    }
    if (!handled)
        return FALSE;
    if (returnsItsOwnResult(uMsg))
        return result;
    ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}
