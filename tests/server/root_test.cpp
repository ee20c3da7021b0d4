// The root object's process-wide rules: the current root, the default time zone and the error interface.
#include <gtest/gtest.h>

#include "engineitf.h"
#include "errorstore.h"
#include "factory.h"
#include "objcount.h"
#include "tolvar.h"
#include "zelregistry.h"

namespace {

_ITolvar* NewRoot(IClassFactory* factory) {
  _ITolvar* root = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID__ITolvar, reinterpret_cast<void**>(&root)), S_OK);
  return root;
}

class CurrentRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = ObjectCount();
    ASSERT_EQ(CreateTolvarFactory(&factory_), S_OK);
  }
  void TearDown() override {
    factory_->Release();
    EXPECT_EQ(ObjectCount(), baseline_);
    ClearRecordedError();
  }
  // The MEDLevel of the root that GetTolvarInterface answers for, or -1 when it fails.
  INT CurrentMedLevel() {
    _ITolvar* current = nullptr;
    if (FAILED(GetTolvarInterface(IID__ITolvar, reinterpret_cast<void**>(&current)))) return -1;
    INT level = 0;
    current->get_MEDLevel(&level);
    current->Release();
    return level;
  }
  IClassFactory* factory_ = nullptr;
  int32_t baseline_ = 0;
};

TEST_F(CurrentRoot, TheNewestRootServesAndAnyReleasedRootEndsIt) {
  EXPECT_EQ(CurrentMedLevel(), -1);
  _ITolvar* a = NewRoot(factory_);
  a->put_MEDLevel(10);
  EXPECT_EQ(CurrentMedLevel(), 10);
  _ITolvar* b = NewRoot(factory_);
  b->put_MEDLevel(20);
  EXPECT_EQ(CurrentMedLevel(), 20);

  ClearRecordedError();
  b->Release();  // releasing any root empties the current root
  EXPECT_EQ(CurrentMedLevel(), -1);
  EXPECT_EQ(GetRecordedErrorCode(), E_FAIL);
  void* p = nullptr;
  EXPECT_EQ(GetTolvarInterface(IID__ITolvar, &p), E_FAIL);
  EXPECT_EQ(p, nullptr);

  _ITolvar* c = NewRoot(factory_);
  EXPECT_EQ(CurrentMedLevel(), 3);
  EXPECT_EQ(GetTolvarInterface(IID__IProgressRelay, nullptr), E_INVALIDARG);
  for (const IID* iid : {&IID_IUnknown, &IID__ITolvar, &IID__IInfo, &IID__IProgressRelay}) {
    IUnknown* itf = nullptr;
    EXPECT_EQ(GetTolvarInterface(*iid, reinterpret_cast<void**>(&itf)), S_OK);
    itf->Release();
  }
  a->Release();
  c->Release();
}

TEST_F(CurrentRoot, WithoutTheTypeLibraryTheRootDoesNotAnswerIDispatchCalls) {
  // No registry entries here: the dispatcher is attached, but every IDispatch call fails cleanly.
  setenv("ZEL_REGISTRY", "/nonexistent-dir/none.reg", 1);
  zel::RegistryReset();
  _ITolvar* root = NewRoot(factory_);
  UINT n = 0;
  EXPECT_EQ(root->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO ei{};
  EXPECT_LT(root->Invoke(14, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &ei, nullptr), 0);
  EXPECT_EQ(ei.bstrSource, nullptr);
  root->Release();
  unsetenv("ZEL_REGISTRY");
  zel::RegistryReset();
}

}  // namespace
