/*
 * Drives a test widget through IDispatch and checks how late-bound calls become typed ones. The
 * fixture registers the module and creates a new widget for each test. Most calls go through a
 * helper that reverses the arguments, invokes, and returns the HRESULT, result, scode and argument
 * index; tests about named arguments, object results or raw exception records build their own
 * parameter blocks. Others look up names, read the type library through the registry, or call a
 * vtable slot directly. Strings and objects handed out belong to the caller, so the tests free
 * them.
 */
#include <cstring>
#include <string>
#include <vector>

#include "cp1252.h"
#include "module_fixture.h"
#include "zelcom.h"
#include "zeltypelib.h"

namespace {

// The length comes from the BSTR itself, so embedded nulls survive. A null BSTR is a valid empty
// string of length 0.
std::string Text(BSTR s) { return zel::Utf16ToUtf8(std::u16string(s ? s : u"", SysStringLen(s))); }

VARIANT I4(LONG n) { VARIANT v; VariantInit(&v); v.vt = VT_I4; v.lVal = n; return v; }
VARIANT I2(SHORT n) { VARIANT v; VariantInit(&v); v.vt = VT_I2; v.iVal = n; return v; }
VARIANT R8(double d) { VARIANT v; VariantInit(&v); v.vt = VT_R8; v.dblVal = d; return v; }
// Allocates a string, so the variant must be cleared: Call does this for its arguments, and tests
// that invoke directly do it themselves.
VARIANT Str(const char16_t* s) { VARIANT v; VariantInit(&v); v.vt = VT_BSTR; v.bstrVal = SysAllocString(s); return v; }
VARIANT Null() { VARIANT v; VariantInit(&v); v.vt = VT_NULL; return v; }

class InvokeTest : public RegisteredModule {
 protected:
  void SetUp() override {
    // Must run first, since creating the widget needs the registry entries made here.
    RegisteredModule::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&obj_)),
              S_OK);
  }
  void TearDown() override {
    // The widget's code lives in the module, so it is released before the base class cleans up.
    // The pointer is still null if creation failed.
    if (obj_) obj_->Release();
    RegisteredModule::TearDown();
  }

  struct Outcome {
    HRESULT hr;
    std::string result;  // "vt:text" of the result
    SCODE scode = 0;
    // Starts at a value that no argument index here can reach, so a reported index 0 stands apart
    // from none.
    UINT argErr = 0xFFFF;
  };

  // Invokes with the arguments in the order a caller writes them (they are passed reversed).
  Outcome Call(DISPID id, WORD flags, std::vector<VARIANT> args) {
    // DISPPARAMS lists arguments last first: of three, the first written lands at index 2. These
    // are plain copies sharing the callers' strings, which are therefore cleared once, through
    // this vector only.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put has to mark its new value with DISPID_PROPERTYPUT as a named argument. Named
    // arguments come first in the array, and there is just the one.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    zel::Variant result;
    EXCEPINFO ex{};
    Outcome o{};
    o.hr = obj_->Invoke(id, IID_NULL, 0, flags, &params, &result, &ex, &o.argErr);
    o.scode = ex.scode;
    // Exception strings belong to the caller. Freeing a null one does nothing, so a successful
    // call needs no special case.
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);
    zel::Variant text;
    // The number is the variant type: 0 empty, 3 long, 8 string, 11 Boolean. A result that has no
    // text form leaves just the number and the colon.
    o.result = std::to_string(result.vt) + ":";
    if (SUCCEEDED(VariantChangeType(&text, &result, 0, VT_BSTR))) o.result += Text(text.bstrVal);
    for (auto& a : reversed) VariantClear(&a);
    return o;
  }

  IDispatch* obj_ = nullptr;
};

// Script callers often cannot tell a method from a property read and send both flags; a member of
// either kind answers.
constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;

// The rows run in order on one widget, so later ones see what earlier ones stored: the Boolean put
// as 1 reads back as -1, and the kind put as 2 reads back as 2.
TEST_F(InvokeTest, RulesTable) {
  struct Case {
    const char* name;
    DISPID id;
    WORD flags;
    // In calling order. The coerced sum gives 2 + 3 + 100 + 4 + 5 = 114, because the third
    // argument becomes a Boolean that counts as 100. In the row after it 2.5 becomes 2, as a half
    // goes to the even neighbour.
    std::vector<VARIANT> args;
    HRESULT hr;
    // In "8:10:80020004|10:80020004" the first 8 says the result is a string. The rest is the
    // widget's account of its two arguments: an omitted one arrives as type 10, an error, holding
    // DISP_E_PARAMNOTFOUND.
    std::string result;
  } cases[] = {
      {"get a string", DISPID_W_NAME, kGet, {}, S_OK, "8:widget"},
      {"put a string", DISPID_W_NAME, kPut, {Str(u"renamed")}, S_OK, "0:"},
      {"put an integer on a string", DISPID_W_NAME, kPut, {I4(12)}, S_OK, "0:"},
      {"get-only member read", DISPID_W_COUNT, kGet, {}, S_OK, "3:0"},
      {"put on a get-only property", DISPID_W_COUNT, kPut, {I4(3)}, DISP_E_MEMBERNOTFOUND, "0:"},
      {"unknown member", 999, kGet, {}, DISP_E_MEMBERNOTFOUND, "0:"},
      {"integer 1 put on a Boolean sets it", DISPID_W_ENABLED, kPut, {I4(1)}, S_OK, "0:"},
      {"Boolean read back", DISPID_W_ENABLED, kGet, {}, S_OK, "11:-1"},
      {"both optional arguments omitted", DISPID_W_DESCRIBE, kGet, {}, S_OK, "8:10:80020004|10:80020004"},
      {"second optional argument omitted", DISPID_W_DESCRIBE, kGet, {I2(5)}, S_OK, "8:2:5|10:80020004"},
      {"variant arguments passed as given", DISPID_W_DESCRIBE, kGet, {R8(1.5), Str(u"x")}, S_OK, "8:5:1.5|8:x"},
      {"too many arguments", DISPID_W_DESCRIBE, kGet, {I4(1), I4(2), I4(3)}, DISP_E_BADPARAMCOUNT, "0:"},
      {"required argument missing", DISPID_W_FAIL, kGet, {I4(0)}, DISP_E_PARAMNOTOPTIONAL, "0:"},
      {"typed argument coerced from text", DISPID_W_SUM, kGet, {Str(u"2"), I2(3), I4(1), I4(4), I4(5)}, S_OK,
       "3:114"},
      {"double rounded for a short", DISPID_W_SUM, kGet, {R8(2.5), I4(0), I4(0), R8(0.0), I4(0)}, S_OK, "3:2"},
      {"enumeration taken as an integer", DISPID_W_KIND, kPut, {I2(2)}, S_OK, "0:"},
      {"enumeration read as I4", DISPID_W_KIND, kGet, {}, S_OK, "3:2"},
      {"date result", DISPID_W_STAMP, kGet, {}, S_OK, "7:2026-12-19 04:05:06"},
      {"method call succeeding", DISPID_W_FAIL, DISPATCH_METHOD, {I4(0), Str(u"")}, S_OK, "0:"},
      {"method does not answer a get", DISPID_W_FAIL, DISPATCH_PROPERTYGET, {I4(0), Str(u"")},
       DISP_E_MEMBERNOTFOUND, "0:"},
  };
  for (auto& c : cases) {
    // Call takes over the variants and clears them, so the row's arguments must not be used again.
    Outcome o = Call(c.id, c.flags, std::move(c.args));
    EXPECT_EQ(o.hr, c.hr) << c.name;
    EXPECT_EQ(o.result, c.result) << c.name;
  }
}

TEST_F(InvokeTest, FailingMemberGivesExceptionWithItsHresult) {
  // Without a text of its own the object says "Failed."; the scode is the member's HRESULT either way.
  for (const char16_t* text : {u"Device timeout", u""}) {
    // Already in reversed order: the code is the first parameter and the text the second.
    VARIANT args[2] = {Str(text), I4(static_cast<LONG>(0x80040017))};
    DISPPARAMS params = {args, nullptr, 2, 0};
    EXCEPINFO ex{};
    zel::Variant result;
    EXPECT_EQ(obj_->Invoke(DISPID_W_FAIL, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &ex, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<uint32_t>(ex.scode), 0x80040017u);
    EXPECT_EQ(ex.wCode, 1001);
    EXPECT_EQ(Text(ex.bstrDescription), *text ? "Device timeout" : "Failed.");
    EXPECT_EQ(result.vt, VT_EMPTY);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    VariantClear(&args[0]);
  }
  // A member's failure reaches only scode in the type information's own exception record.
  ITypeInfo* info = nullptr;
  ASSERT_EQ(obj_->GetTypeInfo(0, 0, &info), S_OK);
  VARIANT args[2] = {Str(u"t"), I4(static_cast<LONG>(E_ABORT))};
  DISPPARAMS params = {args, nullptr, 2, 0};
  EXCEPINFO ex{};
  // A marker that must survive: the object's own dispatcher sets 1001 here, while the type
  // information leaves the field alone.
  ex.wCode = 7;
  void* itf = nullptr;
  // The type information calls through the vtable, so it needs the very interface it describes and
  // not just the dispatch pointer.
  ASSERT_EQ(obj_->QueryInterface(IID_ITestWidget, &itf), S_OK);
  EXPECT_EQ(info->Invoke(itf, DISPID_W_FAIL, DISPATCH_METHOD, &params, nullptr, &ex, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.scode, E_ABORT);
  EXPECT_EQ(ex.wCode, 7);
  EXPECT_EQ(ex.bstrDescription, nullptr);
  static_cast<IUnknown*>(itf)->Release();
  info->Release();
  VariantClear(&args[0]);
}

TEST_F(InvokeTest, CoercionFailureNamesTheArgument) {
  // The text is second of five arguments, so its reversed index is 5 - 2 = 3.
  Outcome o = Call(DISPID_W_SUM, kGet, {I2(1), Str(u"many"), I4(0), R8(0), I4(0)});
  EXPECT_EQ(o.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(o.argErr, 3u) << "index in the reversed argument array";
  // 70000 exceeds 32767, the largest short, which is an overflow and not a type mismatch. As the
  // first of five it has index 4.
  o = Call(DISPID_W_SUM, kGet, {I4(70000), I4(0), I4(0), R8(0), I4(0)});
  EXPECT_EQ(o.hr, DISP_E_OVERFLOW);
  EXPECT_EQ(o.argErr, 4u);
  // A null variant does not turn into an empty string; the put is refused.
  o = Call(DISPID_W_NAME, kPut, {Null()});
  EXPECT_EQ(o.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(o.argErr, 0u);
}

TEST_F(InvokeTest, NamedArgumentsOnlyForThePutValue) {
  VARIANT arg = I4(1);
  DISPID named = 0;
  DISPPARAMS params = {&arg, &named, 1, 1};
  // Even on a put, the named argument must be DISPID_PROPERTYPUT; 0 is not accepted.
  EXPECT_EQ(obj_->Invoke(DISPID_W_ENABLED, IID_NULL, 0, kPut, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  named = DISPID_PROPERTYPUT;
  // The right name does not help on a get, where no named argument is allowed.
  EXPECT_EQ(obj_->Invoke(DISPID_W_DESCRIBE, IID_NULL, 0, kGet, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  EXPECT_EQ(obj_->Invoke(DISPID_W_ENABLED, IID_NULL, 0, kPut, &params, nullptr, nullptr, nullptr), S_OK);
}

TEST_F(InvokeTest, ObjectResultsAndCollections) {
  VARIANT name = Str(u"child");
  DISPPARAMS params = {&name, nullptr, 1, 0};
  zel::Variant child;
  ASSERT_EQ(obj_->Invoke(DISPID_W_ADD, IID_NULL, 0, DISPATCH_METHOD, &params, &child, nullptr, nullptr), S_OK);
  ASSERT_EQ(child.vt, VT_DISPATCH);
  // The result of a call whose caller wants none is released (the leak checker sees to it).
  ASSERT_EQ(obj_->Invoke(DISPID_W_ADD, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  // Invoke leaves arguments with the caller, which is why one string could serve both calls and is
  // cleared once.
  VariantClear(&name);
  // Both additions count, including the one whose result was not wanted.
  EXPECT_EQ(Call(DISPID_W_COUNT, kGet, {}).result, "3:2");
  DISPPARAMS noArgs = {nullptr, nullptr, 0, 0};
  zel::Variant words;
  ASSERT_EQ(obj_->Invoke(DISPID_W_WORDS, IID_NULL, 0, kGet, &noArgs, &words, nullptr, nullptr), S_OK);
  ASSERT_EQ(words.vt, VT_ARRAY | VT_BSTR);
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(words.parray, 1, &lo);
  SafeArrayGetUBound(words.parray, 1, &hi);
  // The array starts at 5 and not 0, so elements must be reached through its bounds; 6 is the
  // second of two.
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 6);
  BSTR word = nullptr;
  // The element comes back as a copy, which is freed apart from the array.
  ASSERT_EQ(SafeArrayGetElement(words.parray, &hi, &word), S_OK);
  EXPECT_EQ(Text(word), "child");
  SysFreeString(word);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  zel::Variant items;
  ASSERT_EQ(obj_->Invoke(DISPID_W_ITEMS, IID_NULL, 0, kGet, &none, &items, nullptr, nullptr), S_OK);
  zel::Variant en;
  // This member id is how a for-each loop asks for an enumerator. It arrives as plain IUnknown and
  // has to be queried for IEnumVARIANT.
  ASSERT_EQ(items.pdispVal->Invoke(DISPID_NEWENUM, IID_NULL, 0, kGet, &none, &en, nullptr, nullptr), S_OK);
  ASSERT_EQ(en.vt, VT_UNKNOWN);
  IEnumVARIANT* e = nullptr;
  ASSERT_EQ(en.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)), S_OK);
  VARIANT got[2];
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(2, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  for (auto& g : got) VariantClear(&g);
  e->Release();
  // Item is the default member.
  VARIANT index = I4(3);
  DISPPARAMS one = {&index, nullptr, 1, 0};
  zel::Variant r;
  EXCEPINFO ex{};
  // With two items, 3 is out of range whether counting starts at 0 or 1.
  EXPECT_EQ(items.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, kGet, &one, &r, &ex, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.scode, E_INVALIDARG);
  EXPECT_EQ(Text(ex.bstrDescription), "No such item.");
  SysFreeString(ex.bstrSource);
  SysFreeString(ex.bstrDescription);
}

TEST_F(InvokeTest, NamesAreFoundWhateverTheirCase) {
  OLECHAR member[] = u"dEsCrIbE";
  OLECHAR param[] = u"SECOND";
  // The first name is the member and the rest are its parameters, whose ids are positions from 0,
  // so the second parameter gives 1.
  LPOLESTR names[] = {member, param};
  DISPID ids[2] = {};
  ASSERT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], DISPID_W_DESCRIBE);
  EXPECT_EQ(ids[1], 1);
  OLECHAR unknown[] = u"Nope";
  names[0] = unknown;
  EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 1, 0, ids), DISP_E_UNKNOWNNAME);
  // A failed lookup still writes the slot, so the earlier id does not linger.
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(InvokeTest, TypeLibraryIsFoundThroughTheRegistryWithLocaleFallback) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadRegTypeLib(LIBID_TestMod, 1, 0, 0x409, &lib), S_OK) << "only the 0 locale is registered";
  EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ITestWidget, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // The 24 slots are three of IUnknown, four of IDispatch and seventeen of the widget.
  EXPECT_EQ(attr->cbSizeVft, 24 * sizeof(void*));
  info->ReleaseTypeAttr(attr);
  FUNCDESC* fd = nullptr;
  ASSERT_EQ(info->GetFuncDesc(5, &fd), S_OK);
  EXPECT_EQ(fd->memid, DISPID_W_DESCRIBE);
  EXPECT_EQ(fd->cParamsOpt, 2);
  // Function 5, counted from 0, follows the seven inherited slots: 7 + 5 = 12.
  EXPECT_EQ(fd->oVft, static_cast<SHORT>(12 * sizeof(void*)));
  info->ReleaseFuncDesc(fd);
  info->Release();
  ITypeInfo* kinds = nullptr;
  ASSERT_EQ(lib->GetTypeInfo(0, &kinds), S_OK);
  VARDESC* vd = nullptr;
  ASSERT_EQ(kinds->GetVarDesc(2, &vd), S_OK);
  EXPECT_EQ(vd->varValue.lVal, 2);
  kinds->ReleaseVarDesc(vd);
  kinds->Release();
  lib->Release();

  EXPECT_EQ(LoadRegTypeLib(LIBID_TestMod, 2, 0, 0x409, &lib), TYPE_E_LIBNOTREGISTERED);
  OLECHAR buf[39];
  StringFromGUID2(LIBID_TestMod, buf, 39);
  const std::string key = "TypeLib\\" + zel::Utf16ToUtf8(buf) + "\\1.0\\0\\win32";
  // The loader refuses relative paths for type libraries as well as for servers.
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, "zeltestmod.so", 0), ERROR_SUCCESS);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestMod, 1, 0, 0x409, &lib), TYPE_E_CANTLOADLIBRARY);
  // Without its library every call through the object's dispatcher fails.
  EXPECT_EQ(Call(DISPID_W_NAME, kGet, {}).hr, TYPE_E_CANTLOADLIBRARY);
}

TEST_F(InvokeTest, GenericCallPassesVariantsByValue) {
  ITestWidget* w = nullptr;
  ASSERT_EQ(obj_->QueryInterface(IID_ITestWidget, reinterpret_cast<void**>(&w)), S_OK);
  VARIANT a = I2(1), b = I4(20), c, d = R8(3.0), v = I4(4000);
  VariantInit(&c);
  c.vt = VT_BOOL;
  c.boolVal = VARIANT_TRUE;
  LONG total = 0;
  VARIANT out;
  VariantInit(&out);
  // In a vtable call the result is an ordinary last parameter, a pointer the member writes
  // through.
  out.vt = VT_BYREF | VT_I4;
  out.plVal = &total;
  VARTYPE vts[] = {VT_I2, VT_I4, VT_BOOL, VT_R8, VT_VARIANT, VT_BYREF | VT_I4};
  // Declared order, unlike the reversed array of DISPPARAMS.
  VARIANTARG* args[] = {&a, &b, &c, &d, &v, &out};
  VARIANT ret;
  // The member is picked by the byte offset of its vtable slot, here slot 22, with no type
  // information involved.
  ASSERT_EQ(DispCallFunc(w, 22 * sizeof(void*), CC_STDCALL, VT_HRESULT, 6, vts, args, &ret), S_OK);
  EXPECT_EQ(ret.vt, VT_HRESULT);
  EXPECT_EQ(ret.scode, S_OK);
  // The true Boolean adds 100. The last input travels as a whole variant, and its 4000 is added by
  // the widget.
  EXPECT_EQ(total, 1 + 20 + 100 + 3 + 4000);
  w->Release();
}

}  // namespace
