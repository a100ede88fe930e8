// The page script's window.external: a late-bound IDispatch with the methods getLocale, notify, log
// and setWindowProp, each passed to the owning control's current page handler. Arguments from page
// script are converted to UTF-8 texts; every failure is logged and the script gets an empty result.
#pragma once

#include "html_ui/engine/BrowserControl.h"

#include <string>
#include <vector>

namespace ui {

class BrowserControl::BrowserExternal : public IDispatch {
public:
    explicit BrowserExternal(BrowserControl *owner);
    virtual ~BrowserExternal() = default;

    // IUnknown and IDispatch give this object; references are the owner's.
    HRESULT QueryInterface(REFIID riid, void **ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT *pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) override;
    // Ids 1 getLocale, 2 notify, 3 log, 4 setWindowProp (exact names); -1 and DISP_E_UNKNOWNNAME
    // for any other.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                          DISPID *rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pDispParams,
                   VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr) override;

private:
    void notify(const std::vector<std::string> &arguments);
    void setWindowProp(const std::vector<std::string> &arguments);
    void log(const std::vector<std::string> &arguments);
    std::string getLocale();

    BrowserControl *owner;
    std::vector<std::u16string> names;
};

} // namespace ui
