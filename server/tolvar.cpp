/*
 * Implements the root object through which a client reaches the child objects, the settings and
 * the progress callbacks. Creating a root makes it the current one, and engine code finds it
 * through GetTolvarInterface. The PIN is not stored here but passed to the Subscriber child's
 * address, while the time zone also goes into the process environment. Progress texts go from
 * BroadcastProgress through NotifyCallback to each registered callback in turn, until one fails.
 * The interrupt flag and the current root are globals, used here without a lock.
 */
#include "tolvar.h"

#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "address.h"
#include "bstrprop.h"
#include "convert.h"
#include "device.h"
#include "inbox.h"
#include "outbox.h"
#include "profile.h"

namespace {

// Borrowed, with no reference taken: the constructor sets it and the destructor clears it.
CTolvarObj* g_currentRoot = nullptr;
// Outlives the root: neither the constructor nor the destructor resets it, so a request still set
// carries over to the next root.
bool g_interrupt = false;

constexpr std::u16string_view kTzPrefix = u"TZ=";

// Releases the interfaces a progress broadcast took, whatever the walk does.
struct Held {
  std::vector<IUnknown*> items;
  ~Held() {
    for (IUnknown* p : items) {
      if (p) p->Release();
    }
  }
};

// Hands text to one callback; false when the walk must end (its failure is recorded). What the callback's
// own engine calls record stays theirs: the running operation's record is kept across the call.
bool NotifyCallback(IUnknown* callback, BSTR text) {
  _IProgress* progress = nullptr;
  // The typed interface is preferred. Nothing a callback does through it ends the walk, since this
  // branch always answers true.
  if (SUCCEEDED(callback->QueryInterface(IID__IProgress, reinterpret_cast<void**>(&progress)))) {
    {
      KeptErrorRecord kept;
      progress->Progress(text);
    }
    progress->Release();
    return true;
  }
  IDispatch* dispatch = nullptr;
  // An object with neither interface is passed over, and the walk goes on.
  if (FAILED(callback->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) return true;
  HRESULT hr = S_OK;
  {
    // The scope must close before RecordError below; otherwise restoring the kept record would
    // undo the failure recorded there.
    KeptErrorRecord kept;
    OLECHAR name[] = u"Progress";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
      // Never passed to VariantClear, which would free the caller's string.
      VARIANT arg;
      VariantInit(&arg);
      arg.vt = VT_BSTR;
      arg.bstrVal = text;  // not copied: the caller keeps it
      // IDispatch expects the new value of a property put as a named argument with this
      // identifier.
      DISPID named = DISPID_PROPERTYPUT;
      DISPPARAMS params{&arg, &named, 1, 1};
      hr = dispatch->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                            nullptr);
    }
  }
  dispatch->Release();
  if (FAILED(hr)) {
    RecordError(hr);
    return false;
  }
  return true;
}

// The callback's identity with one reference; a failure is recorded.
HRESULT CallbackIdentity(IUnknown* callback, IUnknown** identity) {
  *identity = nullptr;
  if (!callback) return Recorded(E_INVALIDARG);
  // COM gives the same IUnknown pointer for an object whichever interface is asked, so identities
  // can be compared as plain pointers.
  return Recorded(callback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity)));
}

}  // namespace

CTolvarObj::CTolvarObj(IUnknown* outer) : ZelAutoObject(outer) { g_currentRoot = this; }

CTolvarObj::~CTolvarObj() {
  // Cleared before the releases, so that code run by them cannot fetch an interface of a root
  // being destroyed.
  g_currentRoot = nullptr;
  for (int32_t i = 0; i < callbacks_.Size(); ++i) {
    if (IUnknown* cb = callbacks_.At(i)) cb->Release();
  }
  callbacks_.Free();
  if (subscriber_) subscriber_->Release();
  if (outBox_) outBox_->Release();
  if (inBox_) inBox_->Release();
  if (profile_) profile_->Release();
  if (device_) device_->Release();
}

HRESULT CTolvarObj::Init() {
  HRESULT hr = ZelAutoObject::Init();
  if (FAILED(hr)) return hr;
  BSTR tz = SysAllocString(u"TZ=CST6CDT");
  // Goes through the setter so that the default reaches the environment too: creating a root sets
  // TZ to CST6CDT for the whole process.
  put_TimeZone(tz);
  SysFreeString(tz);
  return S_OK;
}

IUnknown* CTolvarObj::QueryMore(REFIID riid) {
  // The casts matter: each base has its own place in the object, so the pointer differs from one
  // interface to the next.
  if (IsEqualIID(riid, IID__IInfo)) return static_cast<_IInfo*>(this);
  if (IsEqualIID(riid, IID__IProgressRelay)) return static_cast<_IProgressRelay*>(this);
  return nullptr;
}

HRESULT CTolvarObj::get_Device(IDispatch** value) { return GetChild<CDeviceObj>(device_, value); }
HRESULT CTolvarObj::get_OutBox(IDispatch** value) { return GetChild<COutBoxObj>(outBox_, value); }

HRESULT CTolvarObj::get_InBox(IDispatch** value) { return GetChild<CInBoxObj>(inBox_, value); }
HRESULT CTolvarObj::get_Profile(IDispatch** value) { return GetChild<CProfileObj>(profile_, value); }

HRESULT CTolvarObj::get_Subscriber(IDispatch** value) { return GetChild<CAddressObj>(subscriber_, value); }

HRESULT CTolvarObj::SubscriberAddress(_IAddress** out) {
  IDispatch* sub = nullptr;
  HRESULT hr = get_Subscriber(&sub);
  if (FAILED(hr)) return hr;
  hr = Recorded(sub->QueryInterface(IID__IAddress, reinterpret_cast<void**>(out)));
  // Dropped whether or not the query worked; *out carries its own reference.
  sub->Release();
  return hr;
}

HRESULT CTolvarObj::get_Pin(BSTR* value) {
  if (!value) return Recorded(E_INVALIDARG);
  *value = nullptr;
  _IAddress* address = nullptr;
  HRESULT hr = SubscriberAddress(&address);
  if (FAILED(hr)) return hr;
  hr = address->get_Pin(value);
  address->Release();
  return hr;
}

HRESULT CTolvarObj::put_Pin(BSTR value) {
  _IAddress* address = nullptr;
  HRESULT hr = SubscriberAddress(&address);
  if (FAILED(hr)) return hr;
  hr = address->put_Pin(value);
  // The type is set only once the PIN was accepted. If setting it fails, the new PIN stays in
  // place.
  if (SUCCEEDED(hr)) hr = address->put_Type(zelAddr2WayPin);
  address->Release();
  return hr;
}

HRESULT CTolvarObj::get_SecurityCode(BSTR* value) { return GetBstrProperty(securityCode_, value); }
HRESULT CTolvarObj::put_SecurityCode(BSTR value) { return PutBstrProperty(securityCode_, value); }

HRESULT CTolvarObj::get_Interrupt(VARIANT_BOOL* value) {
  return GetValueProperty(g_interrupt ? VARIANT_TRUE : VARIANT_FALSE, value);
}

HRESULT CTolvarObj::put_Interrupt(VARIANT_BOOL value) {
  // VARIANT_TRUE is -1, so any other value, 1 included, clears the flag.
  g_interrupt = value == VARIANT_TRUE;
  return S_OK;
}

HRESULT CTolvarObj::get_TimeZone(BSTR* value) { return GetBstrProperty(timeZone_, value); }

HRESULT CTolvarObj::put_TimeZone(BSTR value) {
  if (!value) return S_OK;  // a null string changes nothing
  // The length comes from the BSTR, not from a terminator, so the check below can see an embedded
  // null.
  std::u16string_view text(value, SysStringLen(value));
  if (text.empty()) {
    // Only the stored string is emptied; the environment keeps its last TZ.
    timeZone_ = zel::Bstr();
    return S_OK;
  }
  // Only a TZ assignment reaches the environment; anything else could set another variable.
  if (text.substr(0, kTzPrefix.size()) != kTzPrefix || text.find(u'\0') != std::u16string_view::npos) {
    return Recorded(E_INVALIDARG);
  }
  HRESULT hr = PutBstrProperty(timeZone_, value);
  if (FAILED(hr)) return hr;
  const char* ansi = WideToAnsi(value);
  if (!ansi) return Recorded(E_OUTOFMEMORY);
  // Skips the three prefix characters, one byte each: "TZ=CST6CDT" sets TZ to "CST6CDT". The tzset
  // call then makes the C library take up the new zone.
  setenv("TZ", ansi + kTzPrefix.size(), 1);
  tzset();
  return S_OK;
}

HRESULT CTolvarObj::get_SenderID(BSTR* value) { return GetBstrProperty(senderId_, value); }

HRESULT CTolvarObj::put_SenderID(BSTR value) {
  if (!value) return S_OK;  // a null string changes nothing
  return PutBstrProperty(senderId_, value);
}

// Both calls answer S_OK even when refused; the failure only reaches the error store.
HRESULT CTolvarObj::AddCallBack(IUnknown* callback) {
  IUnknown* identity = nullptr;
  // The reference taken by CallbackIdentity passes to the list, and RemoveCallBack or the
  // destructor releases it. Duplicates are not filtered, so an object added twice is notified
  // twice.
  if (SUCCEEDED(CallbackIdentity(callback, &identity))) callbacks_.Append(identity);
  return S_OK;
}

HRESULT CTolvarObj::RemoveCallBack(IUnknown* callback) {
  IUnknown* identity = nullptr;
  if (FAILED(CallbackIdentity(callback, &identity))) return S_OK;
  for (int32_t i = 0; i < callbacks_.Size(); ++i) {
    if (callbacks_.At(i) == identity) {
      callbacks_.RemoveAt(i);
      // This gives back the list's reference; the release after the loop gives back the one
      // CallbackIdentity just took. Only the first match goes, so an object added twice needs two
      // removals.
      identity->Release();
      break;
    }
  }
  identity->Release();
  return S_OK;
}

HRESULT CTolvarObj::get_MEDLevel(INT* value) { return GetValueProperty(medLevel_, value); }

HRESULT CTolvarObj::put_MEDLevel(INT value) {
  medLevel_ = value;
  return S_OK;
}

void CTolvarObj::ClearError() { ClearRecordedError(); }

BSTR CTolvarObj::GetError() { return GetRecordedErrorText(); }

void CTolvarObj::BroadcastProgress(BSTR text) {
  // The walk goes over the callbacks registered when it began, each held for the walk, so a callback
  // that removes itself (or others) meanwhile leaves nothing dangling.
  Held held;
  for (int32_t i = 0; i < callbacks_.Size(); ++i) {
    IUnknown* cb = callbacks_.At(i);
    if (cb) cb->AddRef();
    held.items.push_back(cb);
  }
  AddRef();  // a callback may release the root's last outside reference
  for (IUnknown* cb : held.items) {
    if (!cb) {
      // A null entry ends the walk: callbacks after it get no text.
      RecordError(E_POINTER);
      break;
    }
    if (!NotifyCallback(cb, text)) break;
  }
  // May destroy the root, so no member may be touched after this. The held callbacks are in a
  // local and are released afterwards.
  Release();
}

HRESULT GetTolvarInterface(REFIID iid, void** out) {
  if (!g_currentRoot) return Recorded(E_FAIL);
  if (!out) return Recorded(E_INVALIDARG);
  *out = nullptr;
  // Asks the root's own inner IUnknown, so that an outer object aggregating it does not answer in
  // its place.
  return Recorded(g_currentRoot->NonDelegating()->QueryInterface(iid, out));
}

bool InterruptRequested() { return g_interrupt; }
