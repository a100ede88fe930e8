// The automation basics the page engine relies on: BSTRs, VARIANT copies and their text, and the
// browser event arguments as the control's log shows them.
#include "WinCom.h"
#include "html_ui/engine/BrowserControl.h"

#include <gtest/gtest.h>

namespace {

// Sets only the type; the caller fills in the value member that belongs to it.
VARIANT of(VARTYPE type) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    return v;
}

// Converts into a variant of its own, so the value passed in stays unchanged. Each UTF-16 unit is
// cut to one char, which is right only for ASCII results.
std::string textOf(const VARIANT &value, WORD flags, HRESULT *hr = nullptr) {
    VARIANT out;
    VariantInit(&out);
    HRESULT result = VariantChangeType(&out, &value, flags, VT_BSTR);
    if (hr != nullptr)
        *hr = result;
    std::u16string wide = wpx::bstrText(out.bstrVal);
    VariantClear(&out);
    return std::string(wide.begin(), wide.end());
}

} // namespace

TEST(ComBasicsTest, BstrKeepsItsLengthAndEmbeddedZeros) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR value = SysAllocStringLen(text, 3);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(SysStringLen(value), 3u);
    // The terminating zero lies behind the three counted characters and is not part of the length.
    EXPECT_EQ(value[3], 0);
    EXPECT_EQ(wpx::bstrText(value), std::u16string(text, 3));
    SysFreeString(value);
    // A null BSTR counts as an empty string, so measuring and freeing it must work.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(ComBasicsTest, CopiesOwnTheirText) {
    VARIANT source = of(VT_BSTR);
    source.bstrVal = SysAllocString(u"page");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    // The source is cleared before the copy is read: a copy sharing its text would now point to
    // freed memory.
    VariantClear(&source);
    EXPECT_EQ(wpx::bstrText(copy.bstrVal), u"page");
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    VARIANT unknown = of(0x7F);
    EXPECT_EQ(VariantCopy(&copy, &unknown), DISP_E_BADVARTYPE);
}

TEST(ComBasicsTest, ValuesAsText) {
    VARIANT yes = of(VT_BOOL), number = of(VT_I4), real = of(VT_R8), empty = of(VT_EMPTY), null = of(VT_NULL);
    yes.boolVal = VARIANT_TRUE;
    number.lVal = -42;
    real.dblVal = 0.1;
    EXPECT_EQ(textOf(yes, VARIANT_ALPHABOOL), "True");
    // Without VARIANT_ALPHABOOL a boolean converts through its number, and VARIANT_TRUE is -1.
    EXPECT_EQ(textOf(yes, 0), "-1");
    EXPECT_EQ(textOf(number, 0), "-42");
    EXPECT_EQ(textOf(real, 0), "0.1");
    EXPECT_EQ(textOf(empty, 0), "");
    HRESULT hr = S_OK;
    textOf(null, 0, &hr);
    EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
    // The reference is followed to number, so the text is that of the value it points to.
    VARIANT byRef = of(VT_BYREF | VT_VARIANT);
    byRef.pvarVal = &number;
    EXPECT_EQ(textOf(byRef, 0), "-42");
}

TEST(ComBasicsTest, EventArgumentsInTheLog) {
    VARIANT inner = of(VT_BSTR);
    inner.bstrVal = SysAllocString(u"res://x.exe/a.html");
    VARIANT arguments[4] = {of(VT_BYREF | VT_VARIANT), of(VT_EMPTY), of(VT_NULL), of(VT_DISPATCH)};
    arguments[0].pvarVal = &inner;
    DISPPARAMS params = {arguments, nullptr, 4, 0};
    // Stored order, the last argument first; a value without text is "<unknown>".
    EXPECT_EQ(ui::getParamString(&params), "\"res://x.exe/a.html\",EMPTY,NULL,<unknown>");
    // The same value that the log line shows as "<unknown>" throws when converted alone.
    EXPECT_THROW(ui::variantToString(arguments[3]), _com_error);
    // Only inner owns a string; arguments[0] merely points to it.
    VariantClear(&inner);
}
