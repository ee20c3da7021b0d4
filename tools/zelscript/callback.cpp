// The script callback: a hand-written IDispatch with a fixed table of names.
#include "callback.h"

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "value.h"

namespace zs {

namespace {

// An automation object that prints each progress text put to it and, on a chosen count or text,
// puts one configured property on a target object. GetIDsOfNames turns a name into one of the ids
// below, and Invoke sends puts to Put and answers gets from the fields. A put of kProgress goes on
// to Progress, which records and prints the text before it tests the triggers. Live objects are
// also listed in g_live, through which DropCallbackTargets reaches them to break reference cycles
// through target_.
enum : DISPID {
  kProgress = 1,
  kCount,
  kOnProgress,
  kOnProgressProperty,
  kOnProgressValue,
  kInterruptAfter,
  kOnProgressText,
};

struct Name {
  const char16_t* text;
  DISPID id;
};
// A new member needs an entry here as well as a case in Invoke to be read and in Put to be
// written.
const Name kNames[] = {{u"Progress", kProgress},
                       {u"Count", kCount},
                       {u"OnProgress", kOnProgress},
                       {u"OnProgressProperty", kOnProgressProperty},
                       {u"OnProgressValue", kOnProgressValue},
                       {u"InterruptAfter", kInterruptAfter},
                       {u"OnProgressText", kOnProgressText}};

// Folds ASCII letters only; both strings must end in a zero. The loop stops at the first
// difference, so it does not read past the end of the shorter string.
bool SameName(const OLECHAR* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t x = *a, y = *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

class Callback;
// Raw pointers that hold no reference: the constructor adds the object and the destructor takes it
// out.
std::vector<Callback*> g_live;

class Callback final : public IDispatch {
 public:
  Callback() {
    onValue_ = Value::Boolean(true);
    onProperty_ = Value::Text("Interrupt");
    g_live.push_back(this);
  }
  ~Callback() { g_live.erase(std::find(g_live.begin(), g_live.end(), this)); }
  void DropTarget() { target_ = Value(); }

  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ZEL_CALL AddRef() override { return ++refs_; }
  ULONG ZEL_CALL Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT ZEL_CALL GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT ZEL_CALL GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // Looks up names[0] alone. Further names would be argument names, which no member has, so asking
  // for "Count" plus one more fills ids[0] with 2, leaves ids[1] at DISPID_UNKNOWN and returns
  // DISP_E_UNKNOWNNAME.
  HRESULT ZEL_CALL GetIDsOfNames(REFIID, LPOLESTR* names, UINT cNames, LCID, DISPID* ids) override {
    if (!names || !ids || !cNames) return E_INVALIDARG;
    for (UINT i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    for (const Name& n : kNames)
      if (names[0] && SameName(names[0], n.text)) {
        ids[0] = n.id;
        return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT ZEL_CALL Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                          UINT*) override {
    if (!params) return E_INVALIDARG;
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (put) {
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      return Put(id, params->rgvarg[0]);
    }
    // A call flagged as a method only is refused, since the members here are all properties.
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs) return DISP_E_BADPARAMCOUNT;
    const Value* v = nullptr;
    // Declared outside the switch because v may point to it until the copy below is done.
    Value count;
    switch (id) {
      case kProgress: v = &last_; break;
      case kCount: count = Value::Integer(seen_); v = &count; break;
      case kOnProgress: v = &target_; break;
      case kOnProgressProperty: v = &onProperty_; break;
      case kOnProgressValue: v = &onValue_; break;
      case kInterruptAfter: count = Value::Integer(after_); v = &count; break;
      case kOnProgressText: v = &onText_; break;
      default: return DISP_E_MEMBERNOTFOUND;
    }
    if (result) {
      VariantInit(result);
      return VariantCopy(result, &v->get());
    }
    return S_OK;
  }

 private:
  HRESULT Put(DISPID id, const VARIANT& arg) {
    Value given;
    // Follows a by-reference argument to its value, so that nothing stored here points into the
    // caller's memory.
    HRESULT hr = VariantCopyInd(&given.get(), &arg);
    if (FAILED(hr)) return hr;
    switch (id) {
      case kProgress: return Progress(given);
      case kOnProgress:
        if (given.get().vt != VT_DISPATCH && given.get().vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        target_ = given;
        return S_OK;
      case kOnProgressProperty:
      case kOnProgressText: {
        Value text;
        // Converts into a separate value, so a failed conversion leaves the earlier text in place.
        hr = VariantChangeType(&text.get(), &given.get(), 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        (id == kOnProgressText ? onText_ : onProperty_) = text;
        return S_OK;
      }
      case kOnProgressValue: onValue_ = given; return S_OK;
      case kInterruptAfter: {
        Value n;
        hr = VariantChangeType(&n.get(), &given.get(), 0, VT_I4);
        if (FAILED(hr)) return hr;
        after_ = n.get().lVal;
        // Counts from now: with 3 texts seen, a put of 2 gives 5, the second text from here. Zero
        // or less gives 0, which turns the count trigger off.
        triggerAt_ = after_ > 0 ? seen_ + after_ : 0;
        return S_OK;
      }
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

  HRESULT Progress(const Value& given) {
    Value text;
    HRESULT hr = VariantChangeType(&text.get(), &given.get(), 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    last_ = text;
    ++seen_;
    const std::string line = ToUtf8(text.get().bstrVal);
    std::printf("progress: %s\n", line.c_str());
    std::fflush(stdout);
    // Equality with a growing count makes this true for one text per put of InterruptAfter.
    const bool byCount = triggerAt_ > 0 && seen_ == triggerAt_;
    const bool byText = SysStringLen(onText_.get().bstrVal) && line == ToUtf8(onText_.get().bstrVal);
    IDispatch* target = target_.Object();
    if (!target || !(byCount || byText)) return S_OK;
    // Put the configured property on the target, as a script's own put would.
    std::u16string name(onProperty_.get().bstrVal ? onProperty_.get().bstrVal : u"",
                        SysStringLen(onProperty_.get().bstrVal));
    LPOLESTR names[] = {name.data()};
    DISPID pid = DISPID_UNKNOWN;
    hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &pid);
    if (FAILED(hr)) return hr;
    // A plain copy of the struct: onValue_ still owns the contents, so arg must not be cleared.
    VARIANT arg = onValue_.get();
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&arg, &named, 1, 1};
    return target->Invoke(pid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                          nullptr);
  }

  ULONG refs_ = 1;
  Value last_;
  LONG seen_ = 0;
  Value target_;
  Value onProperty_;
  Value onValue_;
  LONG after_ = 0;
  LONG triggerAt_ = 0;  // the count of texts at which to act
  Value onText_;
};

}  // namespace

IDispatch* CreateCallback() { return new Callback; }

void DropCallbackTargets() {
  const std::vector<Callback*> live = g_live;
  for (Callback* c : live) c->DropTarget();
}

}  // namespace zs
