// The test server: ITestWidget and ITestItems, dispatched through the registered type library.
#include "testmod.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cp1252.h"
#include "zelmodule.h"
#include "zelregistry.h"
#include "zeltypelib.h"

// C linkage keeps the plain names that GetProcAddress looks up, and default visibility exports
// them even when the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Set when the module is attached; DllRegisterServer needs it to find the module's own path.
HMODULE g_module = nullptr;
// Counts live widgets, item lists and enumerators, but not class factories. This and the reference
// counts are plain integers, so calls must not come from several threads at once.
LONG g_objects = 0;
LONG g_locks = 0;
// This code and text carry the details of a failure from a method, through Record, to
// Dual::Invoke, which clears them before a call and copies them into EXCEPINFO after it.
HRESULT g_errorCode = S_OK;
std::u16string g_errorText;

// Looks up the variable at each call and closes the file after each line, so a test can read the
// log at once. Without the variable nothing is written.
void Log(const char* what) {
  if (const char* path = std::getenv("ZEL_TESTMOD_LOG")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", what);
      std::fclose(f);
    }
  }
}

// These tables list parameters in the order of the C++ signatures. PARAMFLAG_FRETVAL marks the out
// pointer whose value becomes the result of an automation call, so the caller does not pass it as
// an argument.
const ZelTlbParam kBstrIn[] = {{"value", VT_BSTR, PARAMFLAG_FIN, nullptr}};
const ZelTlbParam kBstrRet[] = {{"value", VT_BSTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kLongRet[] = {{"value", VT_I4, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kBoolIn[] = {{"value", VT_BOOL, PARAMFLAG_FIN, nullptr}};
const ZelTlbParam kBoolRet[] = {{"value", VT_BOOL, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kDescribe[] = {{"First", VT_VARIANT, PARAMFLAG_FIN | PARAMFLAG_FOPT, nullptr},
                                 {"Second", VT_VARIANT, PARAMFLAG_FIN | PARAMFLAG_FOPT, nullptr},
                                 {"text", VT_BSTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kFail[] = {{"Code", VT_I4, PARAMFLAG_FIN, nullptr}, {"Text", VT_BSTR, PARAMFLAG_FIN, nullptr}};
const ZelTlbParam kDateRet[] = {{"value", VT_DATE, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kAdd[] = {{"Name", VT_BSTR, PARAMFLAG_FIN, nullptr},
                            {"item", VT_DISPATCH, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kDispRet[] = {{"value", VT_DISPATCH, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kRun[] = {{"Callback", VT_DISPATCH, PARAMFLAG_FIN, nullptr},
                            {"Steps", VT_I4, PARAMFLAG_FIN, nullptr}};
// VT_USERDEFINED says only that the type is described elsewhere; the GUID leads to the enumeration
// testKind in kTypes.
const ZelTlbParam kKindIn[] = {{"value", VT_USERDEFINED, PARAMFLAG_FIN, &GUID_TestKind}};
const ZelTlbParam kKindRet[] = {{"value", VT_USERDEFINED, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, &GUID_TestKind}};
// Mixes arguments of different widths and kinds, so a wrong type here would shift or garble what
// Sum receives.
const ZelTlbParam kSum[] = {{"A", VT_I2, PARAMFLAG_FIN, nullptr},
                            {"B", VT_I4, PARAMFLAG_FIN, nullptr},
                            {"C", VT_BOOL, PARAMFLAG_FIN, nullptr},
                            {"D", VT_R8, PARAMFLAG_FIN, nullptr},
                            {"V", VT_VARIANT, PARAMFLAG_FIN, nullptr},
                            {"total", VT_I4, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kItem[] = {{"Index", VT_I4, PARAMFLAG_FIN, nullptr},
                             {"item", VT_DISPATCH, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kWordsRet[] = {{"value", VT_ARRAY | VT_BSTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};
const ZelTlbParam kUnkRet[] = {{"value", VT_UNKNOWN, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}};

// The fourth column is the method's slot in the interface: 0 to 6 belong to IUnknown and
// IDispatch, so it runs from 7 to 23 here. It must agree with the order of the virtual methods, or
// a call lands in another method. The get and put of a property share a DISPID and differ in
// invoke kind and slot. The number before the table name must match the length of that table.
const ZelTlbFunc kWidgetFuncs[] = {
    {"Name", DISPID_W_NAME, INVOKE_PROPERTYGET, 7, 0, VT_HRESULT, 1, kBstrRet},
    {"Name", DISPID_W_NAME, INVOKE_PROPERTYPUT, 8, 0, VT_HRESULT, 1, kBstrIn},
    {"Count", DISPID_W_COUNT, INVOKE_PROPERTYGET, 9, 0, VT_HRESULT, 1, kLongRet},
    {"Enabled", DISPID_W_ENABLED, INVOKE_PROPERTYGET, 10, 0, VT_HRESULT, 1, kBoolRet},
    {"Enabled", DISPID_W_ENABLED, INVOKE_PROPERTYPUT, 11, 0, VT_HRESULT, 1, kBoolIn},
    {"Describe", DISPID_W_DESCRIBE, INVOKE_FUNC, 12, 0, VT_HRESULT, 3, kDescribe},
    {"Fail", DISPID_W_FAIL, INVOKE_FUNC, 13, 0, VT_HRESULT, 2, kFail},
    {"Stamp", DISPID_W_STAMP, INVOKE_PROPERTYGET, 14, 0, VT_HRESULT, 1, kDateRet},
    {"Add", DISPID_W_ADD, INVOKE_FUNC, 15, 0, VT_HRESULT, 2, kAdd},
    {"Items", DISPID_W_ITEMS, INVOKE_PROPERTYGET, 16, 0, VT_HRESULT, 1, kDispRet},
    {"Interrupt", DISPID_W_INTERRUPT, INVOKE_PROPERTYGET, 17, 0, VT_HRESULT, 1, kBoolRet},
    {"Interrupt", DISPID_W_INTERRUPT, INVOKE_PROPERTYPUT, 18, 0, VT_HRESULT, 1, kBoolIn},
    {"Run", DISPID_W_RUN, INVOKE_FUNC, 19, 0, VT_HRESULT, 2, kRun},
    {"Kind", DISPID_W_KIND, INVOKE_PROPERTYGET, 20, 0, VT_HRESULT, 1, kKindRet},
    {"Kind", DISPID_W_KIND, INVOKE_PROPERTYPUT, 21, 0, VT_HRESULT, 1, kKindIn},
    {"Sum", DISPID_W_SUM, INVOKE_FUNC, 22, 0, VT_HRESULT, 6, kSum},
    {"Words", DISPID_W_WORDS, INVOKE_PROPERTYGET, 23, 0, VT_HRESULT, 1, kWordsRet},
};
// DISPID_VALUE makes Item the default member, and DISPID_NEWENUM is the id by which automation
// clients ask for an enumerator.
const ZelTlbFunc kItemsFuncs[] = {
    {"Count", DISPID_I_COUNT, INVOKE_PROPERTYGET, 7, 0, VT_HRESULT, 1, kLongRet},
    {"Item", DISPID_VALUE, INVOKE_PROPERTYGET, 8, 0, VT_HRESULT, 2, kItem},
    {"_NewEnum", DISPID_NEWENUM, INVOKE_PROPERTYGET, 9, FUNCFLAG_FRESTRICTED, VT_HRESULT, 1, kUnkRet},
};
// put_Kind accepts 0 to 2, so a new kind needs a change there, here and in the count in kTypes.
const ZelTlbVar kKinds[] = {{"kindPlain", 0}, {"kindRound", 1}, {"kindSquare", 2}};
const ZelTlbType kTypes[] = {
    {"testKind", GUID_TestKind, TKIND_ENUM, 0, nullptr, nullptr, 0, nullptr, 3, kKinds},
    {"ITestWidget", IID_ITestWidget, TKIND_DISPATCH,
     TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, &IID_IDispatch, "Test widget",
     static_cast<SHORT>(sizeof kWidgetFuncs / sizeof kWidgetFuncs[0]), kWidgetFuncs, 0, nullptr},
    {"ITestItems", IID_ITestItems, TKIND_DISPATCH,
     TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, &IID_IDispatch, nullptr,
     static_cast<SHORT>(sizeof kItemsFuncs / sizeof kItemsFuncs[0]), kItemsFuncs, 0, nullptr},
};
// The version 1, 0 and the language 0x409 are the ones GetTypeInfo asks for; the version also
// appears as "1.0" in the key DllRegisterServer writes. The 3 is the number of entries in kTypes.
const ZelTlbLib kLib = {ZEL_TLB_MAGIC, ZEL_TLB_FORMAT, "ZelTestLib", LIBID_TestMod, 1, 0, 0x409, 0, 3, kTypes};

// The first failure wins: once a code is recorded, later ones are ignored until Dual::Invoke
// clears it, so the cause closest to the fault is reported.
void Record(HRESULT code, std::u16string text) {
  if (g_errorCode == S_OK) {
    g_errorCode = code;
    g_errorText = std::move(text);
  }
}

// The reference count of an object of the module: it starts with one reference and goes at the last Release.
template <typename Itf>
class Counted : public Itf {
 public:
  // Release deletes through this base class, so the destructor must be virtual for the derived one
  // to run.
  virtual ~Counted() = default;
  ULONG ZEL_CALL AddRef() override { return ++refs_; }
  ULONG ZEL_CALL Release() override {
    // The count is kept in a local because refs_ no longer exists once the object is deleted.
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }

 protected:
  // Hands out Itf for IUnknown and each of iids.
  HRESULT Answer(REFIID riid, void** ppv, std::initializer_list<IID> iids) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    bool known = riid == IID_IUnknown;
    for (const IID& iid : iids) known = known || riid == iid;
    if (!known) return E_NOINTERFACE;
    *ppv = static_cast<Itf*>(this);
    // The pointer handed out carries a reference of its own, which the caller must release.
    AddRef();
    return S_OK;
  }

 private:
  // The creator owns this first reference. It either passes it on, as Widget::Add does, or
  // releases it after QueryInterface, as CreateInstance does.
  ULONG refs_ = 1;
};

// IUnknown and the IDispatch slots over the registered type library, for dual interface Itf.
template <typename Itf>
class Dual : public Counted<Itf> {
 public:
  Dual(const IID& iid) : iid_(iid) { ++g_objects; }
  ~Dual() override { --g_objects; }

  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    // The this-> is needed because the base depends on the template parameter, so its members are
    // not found by plain name.
    return this->Answer(riid, ppv, {IID_IDispatch, iid_});
  }
  HRESULT ZEL_CALL GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 1;
    return S_OK;
  }
  // Loads the library through the registry at each call, so name lookup and Invoke fail when the
  // module is not registered. Index 0 is the only one, and the language is ignored.
  HRESULT ZEL_CALL GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index) return DISP_E_BADINDEX;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadRegTypeLib(LIBID_TestMod, 1, 0, 0x409, &lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(iid_, info);
    // Only the library reference is dropped here; the one on info passes to the caller.
    lib->Release();
    return hr;
  }
  HRESULT ZEL_CALL GetIDsOfNames(REFIID, LPOLESTR* names, UINT cNames, LCID lcid, DISPID* ids) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = GetTypeInfo(0, lcid, &info);
    if (FAILED(hr)) return hr;
    hr = info->GetIDsOfNames(names, cNames, ids);
    info->Release();
    return hr;
  }
  // The type information finds the method by id and flags, converts the arguments and calls it
  // through its slot. When the method fails, DISP_E_EXCEPTION comes back and the recorded details
  // are added to excep.
  HRESULT ZEL_CALL Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excep, UINT* argErr) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = GetTypeInfo(0, lcid, &info);
    if (FAILED(hr)) return hr;
    // Cleared before the call, so a failure recorded by an earlier call cannot be reported for
    // this one.
    g_errorCode = S_OK;
    g_errorText.clear();
    // The cast gives the interface whose slots the function tables number.
    hr = info->Invoke(static_cast<Itf*>(this), id, flags, params, result, excep, argErr);
    info->Release();
    if (hr == DISP_E_EXCEPTION && excep) {
      excep->wCode = 1001;
      excep->bstrSource = SysAllocString(u"ZelTest.Widget");
      // A method that failed without recording a text is described as "Failed.". The caller owns
      // both strings.
      excep->bstrDescription = SysAllocString(g_errorText.empty() ? u"Failed." : g_errorText.c_str());
      // With nothing recorded, scode stays as the type information's Invoke left it.
      if (g_errorCode != S_OK) excep->scode = g_errorCode;
    }
    return hr;
  }

 private:
  IID iid_;
};

class Items;

// A widget owns a list of child widgets, and each child has a list of its own, so they form a
// tree. Count, Items and Words work on that list.
class Widget final : public Dual<ITestWidget> {
 public:
  Widget();
  ~Widget() override;
  HRESULT ZEL_CALL get_Name(BSTR* value) override {
    *value = SysAllocString(name_.c_str());
    return S_OK;
  }
  HRESULT ZEL_CALL put_Name(BSTR value) override {
    // A null BSTR is a valid empty string: SysStringLen gives 0 for it, and u"" keeps a null
    // pointer out of assign.
    name_.assign(value ? value : u"", SysStringLen(value));
    return S_OK;
  }
  HRESULT ZEL_CALL get_Count(LONG* value) override;
  HRESULT ZEL_CALL get_Enabled(VARIANT_BOOL* value) override {
    *value = enabled_;
    return S_OK;
  }
  HRESULT ZEL_CALL put_Enabled(VARIANT_BOOL value) override {
    enabled_ = value;
    return S_OK;
  }
  // Shows how each argument arrived: a VT_I4 of 5 and a VT_BSTR "x" give "3:5|8:x".
  HRESULT ZEL_CALL Describe(VARIANT a, VARIANT b, BSTR* text) override {
    std::string out = Text(a) + "|" + Text(b);
    std::u16string w = zel::Utf8ToUtf16(out);
    *text = SysAllocString(w.c_str());
    return S_OK;
  }
  // Returns the caller's code unchanged. An empty text records nothing, so Invoke then falls back
  // to its own wording.
  HRESULT ZEL_CALL Fail(LONG code, BSTR text) override {
    if (SysStringLen(text)) Record(code, std::u16string(text, SysStringLen(text)));
    return code;
  }
  HRESULT ZEL_CALL get_Stamp(DATE* value) override {
    // DOS dates count years from 1980, so 46 is 2026. DOS times count seconds in twos, so the 3 in
    // the low bits means 6 seconds.
    DosDateTimeToVariantTime(static_cast<USHORT>((46 << 9) | (12 << 5) | 19),
                             static_cast<USHORT>((4 << 11) | (5 << 5) | 3), value);  // 2026-12-19 04:05:06
    return S_OK;
  }
  HRESULT ZEL_CALL Add(BSTR name, IDispatch** item) override;
  HRESULT ZEL_CALL get_Items(IDispatch** items) override;
  HRESULT ZEL_CALL get_Interrupt(VARIANT_BOOL* value) override {
    *value = interrupt_;
    return S_OK;
  }
  HRESULT ZEL_CALL put_Interrupt(VARIANT_BOOL value) override {
    interrupt_ = value;
    return S_OK;
  }
  // Puts "step i of n" into the callback's Progress property once per step. The callback may set
  // Interrupt on this widget during that call, which ends the run with E_ABORT. With steps at 0 or
  // below, the callback's Progress is looked up but not set.
  HRESULT ZEL_CALL Run(IDispatch* callback, LONG steps) override {
    // A cancel left over from an earlier run must not stop this one.
    interrupt_ = VARIANT_FALSE;
    if (!callback) return E_INVALIDARG;
    // LPOLESTR is not const, so the name is kept in a writable array.
    OLECHAR name[] = u"Progress";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    HRESULT hr = callback->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    for (LONG i = 1; i <= steps; ++i) {
      std::u16string text = zel::Utf8ToUtf16("step " + std::to_string(i) + " of " + std::to_string(steps));
      VARIANT arg;
      arg.vt = VT_BSTR;
      arg.bstrVal = SysAllocString(text.c_str());
      // A property put must pass its new value as a named argument with this special id, hence one
      // argument and one name in params.
      DISPID put = DISPID_PROPERTYPUT;
      DISPPARAMS params = {&arg, &put, 1, 1};
      hr = callback->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                            nullptr);
      // Freed before the result is checked, so the early return does not leak the string.
      VariantClear(&arg);
      if (FAILED(hr)) return hr;
      if (interrupt_) {
        // Recorded after the callback has returned: a call it made into this module through Invoke
        // has cleared the record by then.
        Record(E_ABORT, u"User cancel");
        return E_ABORT;
      }
    }
    return S_OK;
  }
  HRESULT ZEL_CALL get_Kind(INT* value) override {
    *value = kind_;
    return S_OK;
  }
  HRESULT ZEL_CALL put_Kind(INT value) override {
    if (value < 0 || value > 2) return E_INVALIDARG;
    kind_ = value;
    return S_OK;
  }
  // For 1, 2, true, 3.9 and a VT_I4 of 5 the total is 1 + 2 + 100 + 3 + 5 = 111; the cast cuts off
  // the fraction. If the variant arrives as another type, -1000 replaces the 5 and gives -894.
  HRESULT ZEL_CALL Sum(SHORT a, LONG b, VARIANT_BOOL c, double d, VARIANT v, LONG* total) override {
    *total = a + b + (c ? 100 : 0) + static_cast<LONG>(d) + (v.vt == VT_I4 ? v.lVal : -1000);
    return S_OK;
  }
  HRESULT ZEL_CALL get_Words(SAFEARRAY** words) override;

 private:
  // Writes the type number, a colon and the value as text. An error code is shown in hex, so
  // 0x80020004 gives "10:80020004"; a value that cannot become a string leaves just the number and
  // colon.
  static std::string Text(const VARIANT& v) {
    std::string s = std::to_string(v.vt) + ":";
    if (v.vt == VT_ERROR) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v.scode));
      return s + buf;
    }
    zel::Variant t;
    if (SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR))) s += zel::Utf16ToUtf8(std::u16string(t.bstrVal, SysStringLen(t.bstrVal)));
    return s;
  }

  std::u16string name_ = u"widget";
  VARIANT_BOOL enabled_ = VARIANT_FALSE;
  VARIANT_BOOL interrupt_ = VARIANT_FALSE;
  INT kind_ = 0;
  // Holds one reference, taken over at construction and released in the destructor.
  Items* items_;
};

// Walks over its own copy of the list, with a reference to each item, so widgets added later do
// not appear and the items outlive the list if need be.
class Enum final : public Counted<IEnumVARIANT> {
 public:
  Enum(std::vector<IDispatch*> items) : items_(std::move(items)) {
    ++g_objects;
    for (auto* i : items_) i->AddRef();
  }
  ~Enum() override {
    for (auto* i : items_) i->Release();
    --g_objects;
  }
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, ppv, {IID_IEnumVARIANT});
  }
  // Returns S_FALSE when fewer than celt items were left. With three items, asking for two gives
  // two and S_OK; asking for two again gives one and S_FALSE.
  HRESULT ZEL_CALL Next(ULONG celt, VARIANT* out, ULONG* fetched) override {
    ULONG n = 0;
    while (n < celt && pos_ < items_.size()) {
      // Each slot is overwritten without being cleared, so the caller must not pass variants that
      // still own something.
      out[n].vt = VT_DISPATCH;
      out[n].pdispVal = items_[pos_++];
      out[n].pdispVal->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT ZEL_CALL Skip(ULONG celt) override {
    // Comparing with what is left keeps pos_ + celt from overflowing and pos_ within the list:
    // with 3 items at position 1, skipping 5 ends at 3.
    pos_ = celt > items_.size() - pos_ ? items_.size() : pos_ + celt;
    return S_OK;
  }
  HRESULT ZEL_CALL Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT ZEL_CALL Clone(IEnumVARIANT** e) override {
    auto* c = new Enum(items_);
    // The copy goes on from the current position, not from the start.
    c->pos_ = pos_;
    *e = c;
    return S_OK;
  }

 private:
  std::vector<IDispatch*> items_;
  size_t pos_ = 0;
};

class Items final : public Dual<ITestItems> {
 public:
  Items() : Dual(IID_ITestItems) {}
  ~Items() override {
    for (auto* w : widgets_) w->Release();
  }
  HRESULT ZEL_CALL get_Count(LONG* value) override {
    *value = static_cast<LONG>(widgets_.size());
    return S_OK;
  }
  HRESULT ZEL_CALL get_Item(LONG index, IDispatch** item) override {
    // Indexes start at 1, so item 1 is widgets_[0], and an empty list refuses any index.
    if (index < 1 || index > static_cast<LONG>(widgets_.size())) {
      Record(E_INVALIDARG, u"No such item.");
      return E_INVALIDARG;
    }
    *item = widgets_[static_cast<size_t>(index - 1)];
    (*item)->AddRef();
    return S_OK;
  }
  HRESULT ZEL_CALL get__NewEnum(IUnknown** enumerator) override {
    *enumerator = new Enum(widgets_);
    return S_OK;
  }
  // Takes a reference of its own; the caller keeps the one it had.
  void Append(IDispatch* w) {
    w->AddRef();
    widgets_.push_back(w);
  }

 private:
  std::vector<IDispatch*> widgets_;
};

// The item list counts itself in g_objects as well, so each new widget raises the count by 2.
Widget::Widget() : Dual(IID_ITestWidget), items_(new Items) {}
Widget::~Widget() { items_->Release(); }

HRESULT Widget::get_Count(LONG* value) { return items_->get_Count(value); }

// The new widget ends up with two references: the first goes to the caller through item, and
// Append adds one for the list.
HRESULT Widget::Add(BSTR name, IDispatch** item) {
  auto* w = new Widget;
  w->put_Name(name);
  items_->Append(w);
  *item = w;
  return S_OK;
}

HRESULT Widget::get_Words(SAFEARRAY** words) {
  LONG count = 0;
  items_->get_Count(&count);
  // The lower bound is 5, so three names sit at indexes 5 to 7 and callers must ask the array for
  // its bounds.
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 5, static_cast<ULONG>(count));
  if (!a) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    IDispatch* item = nullptr;
    items_->get_Item(i + 1, &item);
    BSTR name = nullptr;
    // The cast holds only because Add, the one place that appends to the list, puts nothing but
    // widgets there.
    static_cast<ITestWidget*>(item)->get_Name(&name);
    LONG index = 5 + i;
    SafeArrayPutElement(a, &index, name);
    // SafeArrayPutElement stores a copy of the string, so this one still has to be freed, and the
    // reference from get_Item released.
    SysFreeString(name);
    item->Release();
  }
  *words = a;
  return S_OK;
}

HRESULT Widget::get_Items(IDispatch** items) {
  // The caller gets its own reference, so the list may outlive the widget it came from.
  items_->AddRef();
  *items = items_;
  return S_OK;
}

// Factories are not in g_objects, so a client that holds just a factory must call LockServer to
// keep the module loaded.
class Factory final : public Counted<IClassFactory> {
 public:
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, ppv, {IID_IClassFactory});
  }
  HRESULT ZEL_CALL CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* w = new Widget;
    HRESULT hr = w->QueryInterface(riid, ppv);
    // Drops the creator's reference. After a successful QueryInterface the caller's remains; after
    // a failed one the widget is deleted here.
    w->Release();
    return hr;
  }
  HRESULT ZEL_CALL LockServer(BOOL lock) override {
    g_locks += lock ? 1 : -1;
    return S_OK;
  }
};

bool SetDefault(const std::string& key, const std::string& value) {
  return RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())) ==
         ERROR_SUCCESS;
}

std::string GuidText(const GUID& g) {
  // A GUID in braces takes 32 digits, 4 hyphens and 2 braces, 38 characters, and the null makes
  // 39.
  OLECHAR buf[39];
  StringFromGUID2(g, buf, 39);
  return zel::Utf16ToUtf8(buf);
}

}  // namespace

EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Returning FALSE at attach makes the load fail. The test comes before Log, so a refused load
    // leaves no "attach" line.
    if (std::getenv("ZEL_TESTMOD_REFUSE")) return FALSE;
    g_module = module;
    Log("attach");
  } else if (reason == DLL_PROCESS_DETACH) {
    Log("detach");
  }
  return TRUE;
}

EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!(clsid == CLSID_TestWidget)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new Factory;
  HRESULT hr = f->QueryInterface(riid, ppv);
  // Same pattern as CreateInstance: the factory survives only if QueryInterface has given the
  // caller a reference.
  f->Release();
  return hr;
}

// Answers whether the module may be unloaded: a live object or an outstanding lock keeps it in
// memory.
EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

// Needs g_module, so the module must have been attached first. The writes stop at the first that
// fails, and keys already written stay.
EXPORT HRESULT DllRegisterServer() {
  std::string path = zel::ModuleFileName(g_module);
  if (path.empty()) return E_FAIL;
  std::string clsid = "CLSID\\" + GuidText(CLSID_TestWidget);
  std::string lib = "TypeLib\\" + GuidText(LIBID_TestMod) + "\\1.0";
  bool ok = SetDefault(clsid, "Runtime test widget") && SetDefault(clsid + "\\InProcServer32", path) &&
            SetDefault(clsid + "\\ProgID", TESTMOD_PROGID) &&
            SetDefault(TESTMOD_PROGID "\\CLSID", GuidText(CLSID_TestWidget)) &&
            SetDefault(lib + "\\0\\win32", path);
  return ok ? S_OK : E_FAIL;
}

EXPORT const ZelTlbLib* ZelTypeLibResource(int id) { return id == 1 ? &kLib : nullptr; }

// Adds objects and locks, so a single new widget without children counts as 2: itself and its
// list.
EXPORT LONG TestModObjectCount() { return g_objects + g_locks; }
