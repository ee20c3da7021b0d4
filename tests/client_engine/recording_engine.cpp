// The recording engine: objects named by their role, properties that read back what was put, collections
// that grow with Add, and failures injected by call name.
#include "recording_engine.h"

#include <map>
#include <memory>

#include "zelcom.h"
#include "cp1252.h"
#include "zeldate.h"

namespace {

// Answers late-bound COM calls from a script and keeps a log of them. The factory makes a root
// Obj, and further objects are reached from it through Invoke, which logs and counts the call,
// applies a scripted failure, then stores a put or passes the rest to Answer. An object's kind
// string selects its member names and some of its behaviour. All objects share this one state,
// which the test reads and scripts through RecordingEngineState.
RecordingState g_state;

struct Member {
  DISPID id;
  const char* name;
};
// Keyed by kind because a DISPID means something only within its object: 4 is PortNumber on a
// device, MsgNumber on a message and Pin on an address. A new kind needs a row here, since
// MemberId looks it up with at(), which throws for a missing key.
const std::map<std::string, std::vector<Member>> kMembers = {
    {"root",
     {{3, "Device"}, {5, "SecurityCode"}, {6, "OutBox"}, {7, "InBox"}, {8, "Interrupt"}, {9, "TimeZone"},
      {10, "SenderID"}, {11, "Subscriber"}, {14, "MEDLevel"}, {0x60020011, "AddCallBack"},
      {0x60020012, "RemoveCallBack"}}},
    {"device",
     {{3, "BaudRate"}, {4, "PortNumber"}, {5, "PhoneNumber"}, {7, "Type"}, {9, "IP_Host"}, {10, "LineCount"},
      {11, "LineDesc"}, {12, "LineID"}, {13, "FindLine"}, {14, "Configuration"}, {0x60020015, "Connect"},
      {0x60020016, "DisConnect"}, {0x60020017, "EditConfiguration"}}},
    {"outbox", {{0x60020003, "Add"}}},
    {"message",
     {{3, "Addresses"}, {4, "MsgNumber"}, {5, "Text"}, {6, "Type"}, {7, "Events"}, {9, "Replies"}, {10, "Time"},
      {11, "Options"}, {12, "MsgID"}, {13, "Responses"}, {15, "SuppressClaimCheck"}, {0x6002001B, "Send"}}},
    {"addresses", {{0, "Item"}, {3, "Count"}, {0x60020003, "Add"}, {0x60020005, "RemoveAll"}}},
    {"replies", {{0, "Item"}, {3, "Count"}, {0x60020003, "Add"}, {0x60020005, "RemoveAll"}}},
    {"events", {{0, "Item"}, {3, "Count"}, {0x60020005, "RemoveAll"}}},
    {"address", {{4, "Pin"}, {5, "Type"}, {7, "UsageCode"}}},
    {"subscriber", {{4, "Pin"}, {5, "Type"}, {7, "UsageCode"}}},
    {"inbox", {{4, "Hours"}, {5, "Types"}, {6, "States"}, {0x60020009, "Add"}}},
    {"inmessage",
     {{0, "Text"}, {4, "Time"}, {5, "From"}, {6, "SenderID"}, {8, "MsgID"}, {11, "MsgNumber"}, {12, "Options"},
      {13, "Responses"}, {0x60020016, "DeleteMsg"}}},
    {"from", {{4, "Pin"}, {5, "Type"}, {7, "UsageCode"}}},
};

std::string MemberName(const std::string& kind, DISPID id) {
  auto it = kMembers.find(kind);
  if (it != kMembers.end())
    for (const Member& m : it->second)
      if (m.id == id) return m.name;
  return "?" + std::to_string(id);
}

// Renders one argument for the log. A VARIANT_TRUE shows as "BOOL -1", and an array of Yes and No
// as "array from 0 {'Yes','No'}"; the lower bound is included because the items alone would not
// reveal it.
std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_BOOL: return "BOOL " + std::to_string(v.boolVal);
    case VT_BSTR: return "'" + zel::Utf16ToCp1252(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal))) + "'";
    case VT_UNKNOWN: return "unknown";
    case VT_DISPATCH: return "dispatch";
    case VT_DATE: return "date " + zel::FormatDate(v.date);
    case VT_ARRAY | VT_BSTR: {
      // With these starting bounds the loop does not run if the bounds cannot be read.
      LONG lower = 0, upper = -1;
      SafeArrayGetLBound(v.parray, 1, &lower);
      SafeArrayGetUBound(v.parray, 1, &upper);
      std::string s = "array from " + std::to_string(lower) + " {";
      for (LONG i = lower; i <= upper; ++i) {
        BSTR item = nullptr;
        SafeArrayGetElement(v.parray, &i, &item);
        // Only borrows item for the recursive call. It must not be cleared, as the string is freed
        // once below.
        VARIANT tmp;
        tmp.vt = VT_BSTR;
        tmp.bstrVal = item;
        s += (i > lower ? "," : "") + Describe(tmp);
        SysFreeString(item);
      }
      return s + "}";
    }
    case VT_ARRAY | VT_UI1: {
      LONG lower = 0, upper = -1;
      SafeArrayGetLBound(v.parray, 1, &lower);
      SafeArrayGetUBound(v.parray, 1, &upper);
      std::string s = "bytes from " + std::to_string(lower) + " {";
      for (LONG i = lower; i <= upper; ++i) {
        BYTE b = 0;
        SafeArrayGetElement(v.parray, &i, &b);
        s += (i > lower ? "," : "") + std::to_string(b);
      }
      return s + "}";
    }
    default: return "vt " + std::to_string(v.vt);
  }
}

// Holds one reference to each child and item but none to its parent, so a client may keep a child
// after the parent is gone.
class Obj final : public IDispatch {
 public:
  explicit Obj(std::string kind) : kind_(std::move(kind)) { ++g_state.live; }
  ~Obj() {
    for (auto& [id, v] : props_) VariantClear(&v);
    for (Obj* c : children_) c->Release();
    for (Obj* c : items_) c->Release();
    --g_state.live;
  }

  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    // Offering only these two interfaces makes the client go through Invoke, where calls are
    // recorded.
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
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT ZEL_CALL GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT ZEL_CALL GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT ZEL_CALL GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }

  // Logging and counting come before the failure check, so a call that is made to fail still
  // appears in the log and still uses up an occurrence.
  HRESULT ZEL_CALL Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ei,
                          UINT*) override {
    const std::string name = MemberName(kind_, id);
    const std::string call = kind_ + "." + name;
    const bool put = flags & DISPATCH_PROPERTYPUT;
    std::string line = call + (put ? " put" : (flags & DISPATCH_METHOD) ? " call" : " get");
    // DISPPARAMS holds arguments last to first; counting down logs them in the order the caller
    // wrote them.
    for (UINT i = params->cArgs; i-- > 0;) line += " " + Describe(params->rgvarg[i]);
    // Automation expects the value of a property put to be named DISPID_PROPERTYPUT; a put without
    // that is marked in the log.
    if (put && (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) line += " unnamed";
    g_state.log.push_back(line);
    // Counted by kind and member, not by object: sending two messages once each gives
    // "message.Send" 1 and 2, so a failure with nth 2 hits the second message.
    const int n = ++g_state.calls[call];
    for (const RecordedFailure& f : g_state.failures)
      if (f.call == call && (f.nth == 0 || f.nth == n)) {
        // Without a description the caller gets the bare HRESULT. With one it gets
        // DISP_E_EXCEPTION, the real code travels in scode, and the caller has to free the
        // strings.
        if (f.description.empty()) return f.hr;
        std::u16string d = zel::Cp1252ToUtf16(f.description);
        ei->bstrDescription = SysAllocString(d.c_str());
        ei->bstrSource = SysAllocString(u"Recording");
        ei->wCode = 1001;
        ei->scode = f.hr;
        return DISP_E_EXCEPTION;
      }
    if (put) {
      // A first put creates a zeroed slot, which is VT_EMPTY, so VariantCopy can clear the old
      // value in either case.
      VARIANT& slot = props_[id];
      return VariantCopy(&slot, &params->rgvarg[0]);
    }
    if (result) VariantInit(result);
    return Answer(name, params, result);
  }

 private:
  static void Give(Obj* o, VARIANT* result) {
    o->AddRef();
    result->vt = VT_DISPATCH;
    result->pdispVal = o;
  }
  // Created on first request and the same object afterwards, so what is put through one Device
  // pointer reads back through the next. The two vectors run in parallel.
  Obj* Child(const std::string& name, const std::string& kind) {
    for (size_t i = 0; i < childNames_.size(); ++i)
      if (childNames_[i] == name) return children_[i];
    childNames_.push_back(name);
    children_.push_back(new Obj(kind));
    return children_.back();
  }
  HRESULT Answer(const std::string& name, DISPPARAMS* params, VARIANT* result) {
    static const std::map<std::string, std::string> kChildren = {
        {"Device", "device"},       {"OutBox", "outbox"},  {"InBox", "inbox"},      {"Subscriber", "subscriber"},
        {"Addresses", "addresses"}, {"Replies", "replies"}, {"Events", "events"},   {"From", "from"}};
    if (auto c = kChildren.find(name); c != kChildren.end()) {
      Give(Child(name, c->second), result);
      return S_OK;
    }
    // Must precede the general Add. The box does not keep the message: after the Release the
    // caller holds the only reference. Addresses, by contrast, stay in items_.
    if ((kind_ == "outbox" || kind_ == "inbox") && name == "Add") {
      Obj* m = new Obj(kind_ == "outbox" ? "message" : "inmessage");
      Give(m, result);
      m->Release();
      return S_OK;
    }
    if (name == "Add") {
      items_.push_back(new Obj("address"));
      Give(items_.back(), result);
      return S_OK;
    }
    if (name == "RemoveAll") {
      for (Obj* o : items_) o->Release();
      items_.clear();
      return S_OK;
    }
    if (name == "Count") {
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(items_.size());
      return S_OK;
    }
    if (name == "Item") {
      // Item counts from 1: with two items, 1 and 2 are valid, while 0, 3 or a missing argument
      // give DISP_E_BADINDEX.
      const LONG i = params->cArgs ? params->rgvarg[0].lVal : 0;
      if (i < 1 || i > static_cast<LONG>(items_.size())) return DISP_E_BADINDEX;
      Give(items_[i - 1], result);
      return S_OK;
    }
    if (name == "FindLine") {
      result->vt = VT_I4;
      // With line IDs 7 and 9, asking for 9 answers 1 and asking for 5 answers -1. The scripted
      // findLine counts only while there are no lines.
      result->lVal = g_state.lines.empty() ? g_state.findLine : -1;
      for (size_t i = 0; i < g_state.lines.size(); ++i)
        if (g_state.lines[i].id == params->rgvarg[0].lVal) result->lVal = static_cast<LONG>(i);
      return S_OK;
    }
    if (name == "LineCount") {
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(g_state.lines.size());
      return S_OK;
    }
    if (name == "LineDesc" || name == "LineID") {
      const LONG i = params->rgvarg[0].lVal;
      // Line indexes start at 0, unlike those of Item.
      if (i < 0 || i >= static_cast<LONG>(g_state.lines.size())) return E_INVALIDARG;
      if (name == "LineID") {
        result->vt = VT_I4;
        result->lVal = g_state.lines[i].id;
      } else {
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(zel::Cp1252ToUtf16(g_state.lines[i].desc).c_str());
      }
      return S_OK;
    }
    if (name == "EditConfiguration") {
      // Slot 14 is the device's Configuration, so a later get finds the edited bytes there.
      // Clearing first frees an earlier array.
      VARIANT& config = props_[14];
      VariantClear(&config);
      config.vt = VT_ARRAY | VT_UI1;
      config.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(g_state.edited.size()));
      for (LONG i = 0; i < static_cast<LONG>(g_state.edited.size()); ++i)
        SafeArrayPutElement(config.parray, &i, &g_state.edited[i]);
      return S_OK;
    }
    if (name == "Connect" || name == "Send") {
      if (name == "Send") {
        // Slot 4 is the message's MsgNumber. The counter runs across all messages: from 500, the
        // first Send stores 500 and the next 501.
        VARIANT& number = props_[4];
        VariantClear(&number);
        number.vt = VT_I4;
        number.lVal = g_state.nextConfirmation++;
      }
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
      return S_OK;
    }
    // Plain properties end up here, and so do methods without a branch, such as AddCallBack, which
    // succeed with an empty result.
    if (auto p = props_.find(MemberId(name)); p != props_.end()) return VariantCopy(result, &p->second);
    return S_OK;  // a property never put reads as empty
  }
  DISPID MemberId(const std::string& name) const {
    for (const Member& m : kMembers.at(kind_))
      if (name == m.name) return m.id;
    return DISPID_UNKNOWN;
  }

  std::string kind_;
  ULONG refs_ = 1;
  std::map<DISPID, VARIANT> props_;
  std::vector<std::string> childNames_;
  std::vector<Obj*> children_;
  std::vector<Obj*> items_;
};

// A static object that is not deleted by Release, hence the constant counts. It is not part of
// live, so holding the factory does not keep the module in use.
class Factory final : public IClassFactory {
 public:
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ZEL_CALL AddRef() override { return 1; }
  ULONG ZEL_CALL Release() override { return 1; }
  HRESULT ZEL_CALL CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    Obj* root = new Obj("root");
    HRESULT hr = root->QueryInterface(riid, ppv);
    // Drops the creator's reference; if QueryInterface refused the interface, this deletes the
    // root.
    root->Release();
    return hr;
  }
  HRESULT ZEL_CALL LockServer(BOOL) override { return S_OK; }
};
Factory g_factory;

}  // namespace

// The class ID is ignored, so whichever one the ProgID leads to gets this factory.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID, REFIID riid, void** ppv) {
  return g_factory.QueryInterface(riid, ppv);
}

// S_OK only after the last Obj is deleted, so one leaked reference in the client shows up here.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_state.live ? S_FALSE : S_OK;
}

// Points into the module's own data, so it must not be used once the module is unloaded.
extern "C" __attribute__((visibility("default"))) RecordingState* RecordingEngineState() {
  return &g_state;
}
