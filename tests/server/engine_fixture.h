// Loads the real engine module under a private registry, registers it and calls it late-bound by DISPID.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "zelcom.h"
#include "zelmodule.h"
#include "zelregistry.h"

namespace enginetest {

inline std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// A variant that owns its value.
struct Var : VARIANT {
  Var() { VariantInit(this); }
  Var(const Var& o) {
    VariantInit(this);
    VariantCopy(this, &o);
  }
  Var& operator=(const Var& o) {
    if (this != &o) VariantCopy(this, &o);
    return *this;
  }
  ~Var() { VariantClear(this); }
  static Var Str(const OLECHAR* s) {
    Var v;
    v.vt = VT_BSTR;
    v.bstrVal = s ? SysAllocString(s) : nullptr;
    return v;
  }
  static Var I4(LONG n) {
    Var v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
  }
  static Var I2(SHORT n) {
    Var v;
    v.vt = VT_I2;
    v.iVal = n;
    return v;
  }
  static Var Bool(bool b) {
    Var v;
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  static Var Unknown(IUnknown* p) {
    Var v;
    v.vt = VT_UNKNOWN;
    v.punkVal = p;
    if (p) p->AddRef();
    return v;
  }
};

// The outcome of one IDispatch::Invoke with the exception information it filled.
struct Outcome {
  HRESULT hr = S_OK;
  Var result;
  WORD code = 0;
  std::u16string source;
  std::u16string description;
  SCODE scode = 0;
  bool excepFilled = false;
};

// args in the caller's order (reversed into rgvarg as the call convention wants).
inline Outcome Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<Var> args = {}) {
  Outcome out;
  std::vector<VARIANT> rev(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  DISPPARAMS params{rev.empty() ? nullptr : rev.data(), put ? &named : nullptr, static_cast<UINT>(rev.size()),
                    put ? 1u : 0u};
  EXCEPINFO ei{};
  UINT argErr = 0;
  out.hr = d->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : &out.result, &ei, &argErr);
  out.excepFilled = ei.bstrSource != nullptr;
  out.code = ei.wCode;
  out.source = Text(ei.bstrSource);
  out.description = Text(ei.bstrDescription);
  out.scode = ei.scode;
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrHelpFile);
  return out;
}

inline Outcome Get(IDispatch* d, DISPID id, std::vector<Var> args = {}) {
  return Invoke(d, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args));
}
inline Outcome Put(IDispatch* d, DISPID id, Var value) { return Invoke(d, id, DISPATCH_PROPERTYPUT, {value}); }
inline Outcome Call(IDispatch* d, DISPID id, std::vector<Var> args = {}) {
  return Invoke(d, id, DISPATCH_METHOD, std::move(args));
}

// A private registry file and the engine loaded from its build path and registered there.
class EngineEnvironment {
 public:
  EngineEnvironment() {
    char tmpl[] = "/tmp/zelengineXXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("ZEL_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
    zel::RegistryReset();
    module_ = LoadLibrary(KELMIN32_PATH);
  }
  ~EngineEnvironment() {
    if (module_) FreeLibrary(module_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  HMODULE Module() const { return module_; }
  const std::string& Dir() const { return dir_; }
  template <class Fn>
  Fn Proc(const char* name) const {
    return reinterpret_cast<Fn>(GetProcAddress(module_, name));
  }
  HRESULT Register() const { return Proc<DllRegisterServerFn>("DllRegisterServer")(); }

 private:
  std::string dir_;
  HMODULE module_ = nullptr;
};

// A registered engine and a fresh root object per test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(env_.Module(), nullptr) << zel::LoadLibraryError();
    ASSERT_EQ(env_.Register(), S_OK);
    ASSERT_EQ(NewRoot(&root_), S_OK);
  }
  // The root of each test: the registered engine's, made through its ProgID.
  virtual HRESULT NewRoot(IDispatch** root) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"Vorlan.PagerSvr.1", &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(root));
  }
  void TearDown() override {
    if (root_) root_->Release();
  }
  // An object-valued property of d as IDispatch (one reference, caller releases).
  static IDispatch* Child(IDispatch* d, DISPID id) {
    Outcome o = Get(d, id);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.result.vt, VT_DISPATCH);
    IDispatch* c = o.result.pdispVal;
    if (c) c->AddRef();
    return c;
  }
  EngineEnvironment env_;
  IDispatch* root_ = nullptr;
};

}  // namespace enginetest
