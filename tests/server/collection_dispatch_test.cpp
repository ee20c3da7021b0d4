// An address list driven late-bound through the engine's registered type library, as a script drives it.
#include "addrs.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Drives an address list through IDispatch alone, passing variants by DISPID and reading the
// addresses it returns in the same way. SetUp registers the module before making the list, since
// calls depend on the registered type library. Object pointers taken from an Outcome are borrowed:
// they stay valid while that Outcome lives, unless the code adds a reference.
constexpr DISPID kNewEnum = -4, kItem = 0, kCount = 3, kAdd = 0x60020003, kRemove = 0x60020004,
                 kRemoveAll = 0x60020005;
constexpr DISPID kAddrPin = 4, kAddrType = 5;

// Automation's marker for a skipped optional argument. It lets a caller leave out the pin and
// still give the type by position.
Var Omitted() {
  Var v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

class AddressList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(env_.Module(), nullptr) << zel::LoadLibraryError();
    ASSERT_EQ(env_.Register(), S_OK);  // the dispatcher finds the library through these keys
    ASSERT_EQ(CreateAutoObject<CAddressesObj>(&list_), S_OK);
  }
  // Runs even when SetUp stops early, so list_ may still be null. The release comes before env_ is
  // destroyed and unloads the module.
  void TearDown() override {
    if (list_) list_->Release();
  }
  LONG Count() {
    Outcome o = Get(list_, kCount);
    EXPECT_EQ(o.result.vt, VT_I4);
    return o.result.lVal;
  }
  EngineEnvironment env_;
  IDispatch* list_ = nullptr;
};

TEST_F(AddressList, AddWithOmittedAndGivenArguments) {
  struct Case {
    const char* name;
    std::vector<Var> args;
    HRESULT hr;
    SCODE scode;
    std::u16string description;
    std::u16string pin;
    LONG type;
  } cases[] = {
      {"no arguments", {}, S_OK, 0, u"", u"", 1},
      {"pin only", {Var::Str(u"5551234")}, S_OK, 0, u"", u"5551234", 1},
      {"pin and short type", {Var::Str(u"5551234"), Var::I2(2)}, S_OK, 0, u"", u"5551234", 2},
      {"pin omitted, type 9", {Omitted(), Var::I4(9)}, S_OK, 0, u"", u"", 9},
      {"e-mail", {Var::Str(u"ann@example.com"), Var::I4(3)}, S_OK, 0, u"", u"ann@example.com", 3},
      {"letter in a pin", {Var::Str(u"55a")}, DISP_E_EXCEPTION, E_FAIL, u"Invalid pin 55a.", u"", 0},
      {"unknown type", {Var::Str(u"1"), Var::I4(7)}, DISP_E_EXCEPTION, E_INVALIDARG, u"Unknown address type.",
       u"", 0},
      {"pin of another variant type", {Var::Bool(true)}, DISP_E_EXCEPTION, E_INVALIDARG, u"Failed.", u"", 0},
      {"too many arguments", {Omitted(), Omitted(), Omitted()}, DISP_E_BADPARAMCOUNT, 0, u"Failed.", u"", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG before = Count();
    Outcome o = Call(list_, kAdd, c.args);
    EXPECT_EQ(o.hr, c.hr);
    // A refused Add must leave the list as it was. The count is compared with the one before the
    // call because the rows share one list.
    EXPECT_EQ(Count(), before + (SUCCEEDED(c.hr) ? 1 : 0));
    if (FAILED(c.hr)) {
      EXPECT_EQ(o.scode, c.scode);
      EXPECT_EQ(o.description, c.description);
      continue;
    }
    ASSERT_EQ(o.result.vt, VT_DISPATCH);
    IDispatch* a = o.result.pdispVal;
    Outcome pin = Get(a, kAddrPin);
    EXPECT_EQ(Text(pin.result.bstrVal), c.pin);
    EXPECT_EQ(Get(a, kAddrType).result.lVal, c.type);
  }
}

TEST_F(AddressList, ItemCountEnumerationAndRemove) {
  for (const OLECHAR* p : {u"111", u"222", u"333"}) ASSERT_EQ(Call(list_, kAdd, {Var::Str(p)}).hr, S_OK);
  // Item is the default member: a scripting caller asks with both flags.
  Outcome second = Get(list_, kItem, {Var::I4(2)});
  ASSERT_EQ(second.result.vt, VT_DISPATCH);
  EXPECT_EQ(Text(Get(second.result.pdispVal, kAddrPin).result.bstrVal), u"222");
  // Positions start at 1, so with three items 0 and 4 are just outside. Both give S_OK with a null
  // object, not an error.
  for (LONG index : {0, 4}) {
    Outcome none = Get(list_, kItem, {Var::I4(index)});
    EXPECT_EQ(none.hr, S_OK);
    EXPECT_EQ(none.result.vt, VT_DISPATCH);
    EXPECT_EQ(none.result.pdispVal, nullptr);
  }

  Outcome e = Get(list_, kNewEnum);
  ASSERT_EQ(e.result.vt, VT_UNKNOWN);
  IEnumVARIANT* en = nullptr;
  ASSERT_EQ(e.result.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en)), S_OK);
  std::vector<std::u16string> pins;
  VARIANT v;
  while (en->Next(1, &v, nullptr) == S_OK) {
    pins.push_back(Text(Get(v.pdispVal, kAddrPin).result.bstrVal));
    // Next hands over a reference in v, which must be released before v is filled again.
    VariantClear(&v);
  }
  en->Release();
  EXPECT_EQ(pins, (std::vector<std::u16string>{u"111", u"222", u"333"}));

  EXPECT_EQ(Call(list_, kRemove, {Var::I4(1)}).hr, S_OK);
  EXPECT_EQ(Count(), 2);
  // With the first item gone, 222 moves from position 2 to 1. The inner temporaries keep the
  // address alive until the whole expression ends.
  EXPECT_EQ(Text(Get(Get(list_, kItem, {Var::I4(1)}).result.pdispVal, kAddrPin).result.bstrVal), u"222");
  // An index outside the list is accepted and removes nothing.
  EXPECT_EQ(Call(list_, kRemove, {Var::I4(0)}).hr, S_OK);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Call(list_, kRemoveAll).hr, S_OK);
  EXPECT_EQ(Count(), 0);
}

}  // namespace
}  // namespace enginetest
