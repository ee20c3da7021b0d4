// The engine module as a client meets it: registration, creation by ProgID, unloading, the root's properties
// and callbacks, and the Invoke rules, all late-bound by DISPID (vtables only where a Part says so).
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engineitf.h"
#include "zelhooks.h"
#include "zeltypelib.h"

namespace enginetest {
namespace {

// Root DISPIDs.
constexpr DISPID kDevice = 3, kPin = 4, kSecurityCode = 5, kOutBox = 6, kInBox = 7, kInterrupt = 8,
                 kTimeZone = 9, kSenderID = 10, kSubscriber = 11, kProfile = 12, kAddCallBack = 0x60020011,
                 kRemoveCallBack = 0x60020012, kMEDLevel = 14;
// Address DISPIDs.
constexpr DISPID kAddrPin = 4, kAddrType = 5, kAddrId = 6, kAddrUsage = 7;
// DISPIDs belong to an interface, so the two Add members can share 0x60020003 without a clash.
constexpr DISPID kOutBoxAdd = 0x60020003, kMsgAddresses = 3, kAddrsAdd = 0x60020003;

// Every default value under HKEY_CLASSES_ROOT (and every named one), as "path = value".
void DumpKey(HKEY key, const std::string& path, std::vector<std::string>& out) {
  // Values come first, then subkeys depth first. The enumeration has no count to ask for here: i
  // rises until a call does not succeed. The sizes are both input and output, so they are set
  // again on each pass.
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD cch = sizeof name;
    DWORD type = 0;
    BYTE data[2048];
    DWORD cb = sizeof data;
    if (RegEnumValue(key, i, name, &cch, nullptr, &type, data, &cb) != ERROR_SUCCESS) break;
    // The stored size may include the terminating zero. strnlen stops there, or at cb when there
    // is none.
    std::string value = type == REG_SZ ? std::string(reinterpret_cast<char*>(data), strnlen((char*)data, cb))
                                       : "<type " + std::to_string(type) + ">";
    // An empty name is the key's default value and is listed under the path itself; a named value
    // gets "\@name" after the path, as in "A\B\@x = 1".
    out.push_back(path + (name[0] ? "\\@" + std::string(name) : "") + " = " + value);
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    if (RegEnumKey(key, i, name, sizeof name) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    // ASSERT macros return from the function and so need a void one, which is why the lines are
    // collected through out rather than returned.
    ASSERT_EQ(RegOpenKey(key, name, &sub), ERROR_SUCCESS);
    // The root has an empty path, so the first level is added without a leading backslash.
    DumpKey(sub, path.empty() ? name : path + "\\" + name, out);
    RegCloseKey(sub);
  }
}

// Sorting makes the result independent of the order in which the registry lists its keys.
std::vector<std::string> DumpClassesRoot() {
  std::vector<std::string> out;
  DumpKey(HKEY_CLASSES_ROOT, "", out);
  std::sort(out.begin(), out.end());
  return out;
}

// Compares the whole dump of a registry that starts in a new folder, so an extra value fails the
// test just as a missing one does.
TEST(Registration, WritesExactlyTheEightValues) {
  EngineEnvironment env;
  ASSERT_NE(env.Module(), nullptr) << zel::LoadLibraryError();
  ASSERT_EQ(env.Register(), S_OK);
  std::string path = zel::ModuleFileName(env.Module());
  // An absolute path is needed for the line below too: rfind is then sure to find a slash. For
  // "/a/b/x.so" the folder is "/a/b".
  ASSERT_EQ(path.front(), '/');
  std::string folder = path.substr(0, path.rfind('/'));
  std::vector<std::string> expected = {
      "CLSID\\{BEDE6820-520D-11d0-B26E-00A024A84E4B} = Vorlan 2-Way Pager Automation",
      "CLSID\\{BEDE6820-520D-11d0-B26E-00A024A84E4B}\\InProcServer32 = " + path,
      "CLSID\\{BEDE6820-520D-11d0-B26E-00A024A84E4B}\\ProgID = Vorlan.PagerSvr.1",
      "TypeLib\\{C195E060-9F74-11ce-AE7B-0020AF30A91B} = Vorlan.PagerSvr.1",
      "TypeLib\\{C195E060-9F74-11ce-AE7B-0020AF30A91B}\\1.0\\0\\win32 = " + path,
      "TypeLib\\{C195E060-9F74-11ce-AE7B-0020AF30A91B}\\1.0\\FLAGS = 0",
      "TypeLib\\{C195E060-9F74-11ce-AE7B-0020AF30A91B}\\1.0\\HELPDIR = " + folder,
      "Vorlan.PagerSvr.1\\CLSID = {BEDE6820-520D-11d0-B26E-00A024A84E4B}",
  };
  // The dump is sorted by the full "path = value" text, so the expected lines need the same order
  // before they are compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DumpClassesRoot(), expected);
  // Again: nothing changes.
  ASSERT_EQ(env.Register(), S_OK);
  EXPECT_EQ(DumpClassesRoot(), expected);
}

TEST(Registration, FailureIsShownAndReturned) {
  EngineEnvironment env;
  ASSERT_NE(env.Module(), nullptr);
  // A registry file below a plain file cannot be written.
  std::string blocker = env.Dir() + "/file";
  FILE* f = fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // The constructor has already chosen a registry file, so the path is changed first and the
  // registry reset after it. The folder in the new path is a plain file, which makes the write
  // fail.
  setenv("ZEL_REGISTRY", (blocker + "/registry.reg").c_str(), 1);
  zel::RegistryReset();
  std::vector<std::pair<std::string, std::string>> boxes;
  // The hook takes the place of the message box and answers IDOK, so nobody has to close it. It
  // writes to boxes by reference, and boxes is declared first so that it outlives the hook.
  zel::ScopedHooks hooks(
      [&](HWND, const std::string& text, const std::string& caption, DWORD) {
        boxes.emplace_back(text, caption);
        return IDOK;
      },
      nullptr, nullptr);
  EXPECT_EQ(env.Register(), E_FAIL);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first,
            "Failed to register " + zel::ModuleFileName(env.Module()) + " {BEDE6820-520D-11d0-B26E-00A024A84E4B}.");
  EXPECT_EQ(boxes[0].second, "");
}

// A controlling IUnknown that counts what the aggregated root forwards to it.
struct CountingOuter : IUnknown {
  int queries = 0;
  // Starts at 1 for the test's own hold. The object lives on the stack, so Release only counts and
  // deletes nothing.
  ULONG refs = 1;
  // Refuses any interface and counts the request, so a refusal together with a higher count shows
  // that the question came here and was not answered by the inner object.
  HRESULT ZEL_CALL QueryInterface(REFIID, void** ppv) override {
    ++queries;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ZEL_CALL AddRef() override { return ++refs; }
  ULONG ZEL_CALL Release() override { return --refs; }
};

TEST(ClassObject, FactoryCasesAndAggregation) {
  EngineEnvironment env;
  ASSERT_NE(env.Module(), nullptr);
  ASSERT_EQ(env.Register(), S_OK);
  auto getClass = env.Proc<DllGetClassObjectFn>("DllGetClassObject");
  ASSERT_NE(getClass, nullptr);
  // Starts non-null so that the null check further down shows that a refused call cleared it.
  void* p = reinterpret_cast<void*>(1);
  // An interface id is passed where a class id belongs, so no class matches. The next call names
  // the right class but asks its factory for an interface it does not have.
  EXPECT_EQ(getClass(IID__ITolvar, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClass(CLSID_TolvarObj, IID_IDispatch, &p), E_NOINTERFACE);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClass(CLSID_TolvarObj, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->AddRef(), 2u);  // handed out with a count of 1
  EXPECT_EQ(factory->Release(), 1u);

  CountingOuter outer;
  // COM lets an outer object ask only for IUnknown at creation, because that is the one interface
  // through which the inner object keeps its own count and answers queries itself.
  EXPECT_EQ(factory->CreateInstance(&outer, IID__ITolvar, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_INVALIDARG);

  IUnknown* inner = nullptr;
  // inner is the aggregated object's own IUnknown, held by the test. Its QueryInterface finds the
  // dual interface without asking the outer, which is why queries is still 0 until the dual is
  // asked.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  _ITolvar* dual = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID__ITolvar, reinterpret_cast<void**>(&dual)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the dual's AddRef went to the outer
  void* q = nullptr;
  EXPECT_EQ(dual->QueryInterface(IID__IInfo, &q), E_NOINTERFACE);  // answered by the outer
  EXPECT_EQ(outer.queries, 1);
  // Gives the forwarded reference back to the outer. The inner object's own count is separate, so
  // the release below brings it to 0.
  dual->Release();
  EXPECT_EQ(inner->Release(), 0u);
  factory->Release();
}

// Follows DllCanUnloadNow through each thing that may hold the module: a factory, a server lock, a
// root and a child that outlives its root.
TEST(Unload, CanUnloadOnlyWhenNothingLivesAndNothingIsLocked) {
  EngineEnvironment env;
  ASSERT_NE(env.Module(), nullptr);
  ASSERT_EQ(env.Register(), S_OK);
  auto canUnload = env.Proc<DllCanUnloadNowFn>("DllCanUnloadNow");
  auto getClass = env.Proc<DllGetClassObjectFn>("DllGetClassObject");
  EXPECT_EQ(canUnload(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClass(CLSID_TolvarObj, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(canUnload(), S_OK);  // the factory is not counted
  factory->LockServer(TRUE);
  EXPECT_EQ(canUnload(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(canUnload(), S_OK);

  IDispatch* root = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&root)), S_OK);
  // The root does not need the factory after creation. With the factory gone and the lock undone,
  // the S_FALSE below comes from the root alone.
  factory->Release();
  EXPECT_EQ(canUnload(), S_FALSE);
  Outcome sub = Get(root, kSubscriber);
  ASSERT_EQ(sub.result.vt, VT_DISPATCH);
  IDispatch* child = sub.result.pdispVal;
  // The result variant owns one reference and the test takes a second, so the child can outlive
  // both the variant and the root.
  child->AddRef();
  // Zero although a child is still held: the child keeps no reference to its root.
  EXPECT_EQ(root->Release(), 0u);
  EXPECT_EQ(canUnload(), S_FALSE);  // the child alone keeps the module
  // Destroys the variant in place to drop its reference now; otherwise the child's Release below
  // would return 1. A new empty Var is then built in the same storage because the Outcome will
  // destroy its member again at the end of the test.
  sub.result.~Var();
  new (&sub.result) Var;
  EXPECT_EQ(child->Release(), 0u);
  EXPECT_EQ(canUnload(), S_OK);
}

using Root = EngineTest;

// Reads the defaults before the first put, then runs a table of puts and reads each property back.
// An empty string reads back as a null BSTR, which the rows express with Var::Str(nullptr).
TEST_F(Root, DefaultsAndRoundTrips) {
  struct Case {
    const char* name;
    DISPID id;
    Var put;
    Var expected;
  } cases[] = {
      {"Pin", kPin, Var::Str(u"5551234"), Var::Str(u"5551234")},
      {"SecurityCode", kSecurityCode, Var::Str(u"s3cret"), Var::Str(u"s3cret")},
      {"SecurityCode empty", kSecurityCode, Var::Str(u""), Var::Str(nullptr)},
      {"SenderID", kSenderID, Var::Str(u"Ann"), Var::Str(u"Ann")},
      {"SenderID empty", kSenderID, Var::Str(u""), Var::Str(nullptr)},
      {"TimeZone", kTimeZone, Var::Str(u"TZ=EST5EDT"), Var::Str(u"TZ=EST5EDT")},
      {"TimeZone empty", kTimeZone, Var::Str(u""), Var::Str(nullptr)},
      {"MEDLevel", kMEDLevel, Var::I4(2), Var{}},
      {"Interrupt true", kInterrupt, Var::Bool(true), Var::Bool(true)},
      {"Interrupt false", kInterrupt, Var::Bool(false), Var::Bool(false)},
  };
  // Var has no helper for VT_INT, so the MEDLevel row is completed here by its index. A row added
  // or moved above it changes that index. The put goes in as VT_I4 and the value comes back as
  // VT_INT.
  cases[7].expected.vt = VT_INT;
  cases[7].expected.intVal = 2;

  Outcome tz = Get(root_, kTimeZone);
  EXPECT_EQ(Text(tz.result.bstrVal), u"TZ=CST6CDT");
  // Creating the root also sets the process's time zone; the property keeps the "TZ=" prefix and
  // the environment variable does not.
  EXPECT_STREQ(getenv("TZ"), "CST6CDT");
  Outcome med = Get(root_, kMEDLevel);
  EXPECT_EQ(med.result.vt, VT_INT);
  EXPECT_EQ(med.result.intVal, 3);
  for (DISPID id : {kPin, kSecurityCode, kSenderID}) {
    Outcome o = Get(root_, id);
    EXPECT_EQ(o.result.vt, VT_BSTR);
    EXPECT_EQ(o.result.bstrVal, nullptr) << id;
  }

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Put(root_, c.id, c.put).hr, S_OK);
    Outcome got = Get(root_, c.id);
    ASSERT_EQ(got.hr, S_OK);
    ASSERT_EQ(got.result.vt, c.expected.vt);
    switch (got.result.vt) {
      case VT_BSTR:
        // Text turns both a null and an empty BSTR into an empty string, so whether the pointer is
        // null has to be compared separately.
        EXPECT_EQ(got.result.bstrVal == nullptr, c.expected.bstrVal == nullptr);
        EXPECT_EQ(Text(got.result.bstrVal), Text(c.expected.bstrVal));
        break;
      case VT_BOOL: EXPECT_EQ(got.result.boolVal, c.expected.boolVal); break;
      case VT_INT: EXPECT_EQ(got.result.intVal, c.expected.intVal); break;
      default: ADD_FAILURE() << got.result.vt;
    }
  }
}

TEST_F(Root, PinPutSetsTheSubscribersPinAndTwoWayType) {
  IDispatch* sub = Child(root_, kSubscriber);
  ASSERT_NE(sub, nullptr);
  // The type is moved away from 1 first; without that, the 1 read after the pin put would prove
  // nothing.
  EXPECT_EQ(Put(sub, kAddrType, Var::I4(2)).hr, S_OK);
  EXPECT_EQ(Put(root_, kPin, Var::Str(u"4441234")).hr, S_OK);
  EXPECT_EQ(Text(Get(sub, kAddrPin).result.bstrVal), u"4441234");
  Outcome type = Get(sub, kAddrType);
  EXPECT_EQ(type.result.vt, VT_I4);
  EXPECT_EQ(type.result.lVal, 1);
  // The same child on every get.
  IDispatch* again = Child(root_, kSubscriber);
  // Each Child call adds a reference even when the object is the same, so both pointers are
  // released.
  EXPECT_EQ(again, sub);
  again->Release();
  sub->Release();
}

// Uses the vtable for the first part because a raw VARIANT_BOOL gets through unconverted there,
// while Invoke would coerce it.
TEST_F(Root, InterruptIsSharedAndSetOnlyByTrue) {
  _ITolvar* vt = nullptr;
  ASSERT_EQ(root_->QueryInterface(IID__ITolvar, reinterpret_cast<void**>(&vt)), S_OK);
  VARIANT_BOOL b = 0;
  struct Case {
    VARIANT_BOOL put;
    VARIANT_BOOL got;
  } cases[] = {{-1, -1}, {1, 0}, {-1, -1}, {0, 0}};
  for (const Case& c : cases) {
    vt->put_Interrupt(c.put);
    vt->get_Interrupt(&b);
    EXPECT_EQ(b, c.got) << c.put;
  }
  vt->put_Interrupt(-1);
  // Another root sees the flag: it belongs to the process.
  IDispatch* other = nullptr;
  CLSID clsid{};
  CLSIDFromProgID(u"Vorlan.PagerSvr.1", &clsid);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&other)),
            S_OK);
  EXPECT_EQ(Get(other, kInterrupt).result.boolVal, VARIANT_TRUE);
  // Through IDispatch an integer 1 is coerced to True and so sets the flag.
  EXPECT_EQ(Put(other, kInterrupt, Var::Bool(false)).hr, S_OK);
  EXPECT_EQ(Put(other, kInterrupt, Var::I4(1)).hr, S_OK);
  EXPECT_EQ(Get(root_, kInterrupt).result.boolVal, VARIANT_TRUE);
  // The flag is not tied to a root, so it is cleared here rather than left set when the roots go.
  vt->put_Interrupt(0);
  other->Release();
  vt->Release();
}

TEST_F(Root, TimeZoneReachesTheEnvironmentOnlyAsATzAssignment) {
  // Copied before the puts, because one row tries to assign PATH and the last check needs the
  // earlier value.
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  struct Case {
    const OLECHAR* put;
    HRESULT hr;
    std::u16string stored;
    const char* env;
  } cases[] = {
      {u"TZ=EST5EDT", S_OK, u"TZ=EST5EDT", "EST5EDT"},
      {u"TZ=CST6CDT,M3.2.0,M11.1.0", S_OK, u"TZ=CST6CDT,M3.2.0,M11.1.0", "CST6CDT,M3.2.0,M11.1.0"},
      {u"PATH=/tmp/evil", DISP_E_EXCEPTION, u"TZ=CST6CDT,M3.2.0,M11.1.0", "CST6CDT,M3.2.0,M11.1.0"},
      {u"tz=UTC", DISP_E_EXCEPTION, u"TZ=CST6CDT,M3.2.0,M11.1.0", "CST6CDT,M3.2.0,M11.1.0"},
      {u"EST5EDT", DISP_E_EXCEPTION, u"TZ=CST6CDT,M3.2.0,M11.1.0", "CST6CDT,M3.2.0,M11.1.0"},
      {u"", S_OK, u"", "CST6CDT,M3.2.0,M11.1.0"},
      {u"TZ=UTC0", S_OK, u"TZ=UTC0", "UTC0"},
  };
  // The rows run in order on one root. A refused put leaves the property and the environment as
  // the row before left them. An empty string clears the property but not the environment, so
  // "CST6CDT,M3.2.0,M11.1.0" is still expected in that row.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env));
    Outcome o = Put(root_, kTimeZone, Var::Str(c.put));
    EXPECT_EQ(o.hr, c.hr);
    if (FAILED(c.hr)) {
      // Invoke itself returns DISP_E_EXCEPTION; the member's own code travels in the exception
      // information.
      EXPECT_EQ(o.scode, E_INVALIDARG);
    }
    EXPECT_EQ(Text(Get(root_, kTimeZone).result.bstrVal), c.stored);
    EXPECT_STREQ(getenv("TZ"), c.env);
  }
  EXPECT_EQ(getenv("PATH") ? std::string(getenv("PATH")) : "", path);
}

// Both references are held while the pointers are compared, so an equal address means one object
// and not a new one in reused memory.
TEST_F(Root, ChildrenAreMadeOnceAndKept) {
  for (DISPID id : {kDevice, kOutBox, kInBox, kProfile}) {
    IDispatch* first = Child(root_, id);
    IDispatch* again = Child(root_, id);
    EXPECT_NE(first, nullptr) << id;
    EXPECT_EQ(first, again) << id;
    if (first) first->Release();
    if (again) again->Release();
  }
}

// The Invoke rules through the real engine objects.
TEST_F(Root, InvokeRules) {
  IDispatch* sub = Child(root_, kSubscriber);
  ASSERT_NE(sub, nullptr);
  IDispatch* outbox = Child(root_, kOutBox);
  ASSERT_NE(outbox, nullptr);
  // Adding to the outbox with one string returns a page, whose own address list is the target of
  // the last row. Child takes a reference on that list.
  Outcome page = Call(outbox, kOutBoxAdd, {Var::Str(u"hi")});
  ASSERT_EQ(page.result.vt, VT_DISPATCH);
  IDispatch* recipients = Child(page.result.pdispVal, kMsgAddresses);
  ASSERT_NE(recipients, nullptr);
  struct Case {
    const char* name;
    IDispatch* target;
    DISPID id;
    WORD flags;
    std::vector<Var> args;
    HRESULT hr;
    SCODE scode;
    std::u16string description;
  } cases[] = {
      {"put on a get-only property", root_, kSubscriber, DISPATCH_PROPERTYPUT, {Var::I4(1)}, DISP_E_MEMBERNOTFOUND,
       0, u"Failed."},
      {"unknown member", root_, 99, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND, 0, u"Failed."},
      {"too many arguments", root_, kMEDLevel, DISPATCH_PROPERTYGET, {Var::I4(1)}, DISP_E_BADPARAMCOUNT, 0,
       u"Failed."},
      {"method missing its argument", root_, kAddCallBack, DISPATCH_METHOD, {}, DISP_E_PARAMNOTOPTIONAL, 0,
       u"Failed."},
      {"short integer put on an int", root_, kMEDLevel, DISPATCH_PROPERTYPUT, {Var::I2(7)}, S_OK, 0, u""},
      {"string put on an int", root_, kMEDLevel, DISPATCH_PROPERTYPUT, {Var::Str(u"x")}, DISP_E_TYPEMISMATCH, 0,
       u"Failed."},
      {"invalid pin", sub, kAddrPin, DISPATCH_PROPERTYPUT, {Var::Str(u"12-3")}, DISP_E_EXCEPTION, E_FAIL,
       u"Invalid pin 12-3."},
      {"unknown address type", sub, kAddrType, DISPATCH_PROPERTYPUT, {Var::I4(0)}, S_OK, 0, u""},
      {"pin under type 0", sub, kAddrPin, DISPATCH_PROPERTYPUT, {Var::Str(u"")}, DISP_E_EXCEPTION, E_INVALIDARG,
       u"Unknown address type."},
      {"member failing without a text", recipients, kAddrsAdd, DISPATCH_METHOD, {Var::Str(u"123"), Var::Str(u"x")},
       DISP_E_EXCEPTION, E_INVALIDARG, u"Failed."},
  };
  // The rows share state, so their order matters. "unknown address type" succeeds in storing type
  // 0, and that is what makes the empty pin fail in the next row.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Invoke(c.target, c.id, c.flags, c.args);
    EXPECT_EQ(o.hr, c.hr);
    if (FAILED(c.hr)) {
      // The code and source are the same whether the call was turned down before it reached a
      // member or the member itself failed. The scode tells them apart: 0 in the first case, the
      // member's result in the second.
      EXPECT_EQ(o.code, 1001);
      EXPECT_EQ(o.source, u"Vorlan.2Way");
      EXPECT_EQ(o.description, c.description);
      EXPECT_EQ(o.scode, c.scode);
    } else {
      EXPECT_FALSE(o.excepFilled);
    }
  }
  // The short integer 7 was stored, and the refused string put that followed did not change it.
  EXPECT_EQ(Get(root_, kMEDLevel).result.intVal, 7);
  recipients->Release();
  outbox->Release();
  sub->Release();
}

TEST_F(Root, IdHoldsAnyVariantAndNamesMapCaseInsensitively) {
  IDispatch* sub = Child(root_, kSubscriber);
  ASSERT_NE(sub, nullptr);
  // An address starts with an empty variant as its id, not a null string or a zero.
  EXPECT_EQ(Get(sub, kAddrId).result.vt, VT_EMPTY);
  EXPECT_EQ(Put(sub, kAddrId, Var::Str(u"tag")).hr, S_OK);
  EXPECT_EQ(Text(Get(sub, kAddrId).result.bstrVal), u"tag");
  EXPECT_EQ(Put(sub, kAddrUsage, Var::Str(u"U1")).hr, S_OK);
  EXPECT_EQ(Text(Get(sub, kAddrUsage).result.bstrVal), u"U1");

  struct Name {
    IDispatch* d;
    std::u16string name;
    DISPID id;
  } names[] = {{root_, u"medlevel", kMEDLevel}, {root_, u"AddCallBack", kAddCallBack},
               {root_, u"SUBSCRIBER", kSubscriber}, {sub, u"usagecode", kAddrUsage}, {sub, u"Pin", kAddrPin}};
  for (Name& n : names) {
    // GetIDsOfNames takes a pointer to non-const characters, so the names are kept in mutable
    // strings and not passed as literals.
    LPOLESTR p = n.name.data();
    DISPID id = 0;
    EXPECT_EQ(n.d->GetIDsOfNames(IID_NULL, &p, 1, 0, &id), S_OK);
    EXPECT_EQ(id, n.id);
  }
  std::u16string bad = u"NoSuchMember";
  LPOLESTR p = bad.data();
  DISPID id = 0;
  EXPECT_EQ(root_->GetIDsOfNames(IID_NULL, &p, 1, 0, &id), DISP_E_UNKNOWNNAME);
  sub->Release();
}

// Progress callbacks of the three kinds the broadcast distinguishes.
struct ProgressSink : _IProgress {
  std::vector<std::u16string> texts;
  // The test's own hold. Sinks live on the stack and Release deletes nothing, so a final count of
  // 1 shows that the engine returned all its references.
  ULONG refs = 1;
  // Runs inside the broadcast, which lets a test change the registrations while the walk is under
  // way.
  std::function<void()> onProgress;
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // IDispatch is refused, so the sink can be reached only through _IProgress.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID__IProgress)) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG ZEL_CALL AddRef() override { return ++refs; }
  ULONG ZEL_CALL Release() override { return --refs; }
  void ZEL_CALL Progress(BSTR text) override {
    // Copied at once, because the sender frees the string after the broadcast.
    texts.push_back(Text(text));
    if (onProgress) onProgress();
  }
};

// A late-bound callback. It offers IDispatch but not _IProgress, so the engine has to look up
// "Progress" by name and then Invoke it. With hasProgress false the lookup fails, which makes it
// the third kind of callback.
struct DispatchSink : IDispatch {
  explicit DispatchSink(bool hasProgress) : hasProgress(hasProgress) {}
  bool hasProgress;
  std::vector<std::u16string> texts;
  ULONG refs = 1;
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG ZEL_CALL AddRef() override { return ++refs; }
  ULONG ZEL_CALL Release() override { return --refs; }
  HRESULT ZEL_CALL GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT ZEL_CALL GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT ZEL_CALL GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override {
    EXPECT_EQ(lcid, LOCALE_SYSTEM_DEFAULT);
    if (!hasProgress || n != 1 || std::u16string(names[0]) != u"Progress") return DISP_E_UNKNOWNNAME;
    // Any number would do: Invoke checks that the same id comes back, which shows that the engine
    // uses the answer to its lookup.
    ids[0] = 42;
    return S_OK;
  }
  // Pins down the exact form of the call: a property put whose single argument is named
  // DISPID_PROPERTYPUT, as Automation requires for a put, with no place for a result, exception or
  // argument error.
  HRESULT ZEL_CALL Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO* ei,
                          UINT* argErr) override {
    EXPECT_EQ(id, 42);
    EXPECT_EQ(flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(p->cArgs, 1u);
    EXPECT_EQ(p->cNamedArgs, 1u);
    EXPECT_EQ(p->rgdispidNamedArgs[0], DISPID_PROPERTYPUT);
    EXPECT_EQ(p->rgvarg[0].vt, VT_BSTR);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(ei, nullptr);
    EXPECT_EQ(argErr, nullptr);
    texts.push_back(Text(p->rgvarg[0].bstrVal));
    return S_OK;
  }
};

// Adds and removes callbacks late-bound on the root, but sends the texts through the relay
// interface, since that is where the broadcast can be started directly.
class Callbacks : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(root_->QueryInterface(IID__IProgressRelay, reinterpret_cast<void**>(&relay_)), S_OK);
  }
  // The relay goes first, while the base still holds the root and the module is loaded. It is null
  // if SetUp stopped early.
  void TearDown() override {
    if (relay_) relay_->Release();
    EngineTest::TearDown();
  }
  // Owns the string for the length of the call only, so a sink that wants the text later has to
  // copy it.
  void Broadcast(const OLECHAR* text) {
    BSTR b = SysAllocString(text);
    relay_->BroadcastProgress(b);
    SysFreeString(b);
  }
  // The variant holds its own reference and drops it when the call is over. What remains on the
  // sink's count afterwards was taken by the engine's list.
  HRESULT Add(IUnknown* cb) { return Call(root_, kAddCallBack, {Var::Unknown(cb)}).hr; }
  HRESULT Remove(IUnknown* cb) { return Call(root_, kRemoveCallBack, {Var::Unknown(cb)}).hr; }
  _IProgressRelay* relay_ = nullptr;
};

TEST_F(Callbacks, EachKindReceivesTextsInRegistrationOrder) {
  ProgressSink custom;
  DispatchSink late(true);
  ASSERT_EQ(Add(&custom), S_OK);
  ASSERT_EQ(Add(&late), S_OK);
  ASSERT_EQ(Add(&custom), S_OK);  // twice: receives each text twice
  Broadcast(u"Connecting");
  EXPECT_EQ(custom.texts, (std::vector<std::u16string>{u"Connecting", u"Connecting"}));
  EXPECT_EQ(late.texts, std::vector<std::u16string>{u"Connecting"});
  // Takes away one of the two registrations, so "Sent" arrives once and the total goes from 2 to
  // 3.
  ASSERT_EQ(Remove(&custom), S_OK);  // one registration
  Broadcast(u"Sent");
  EXPECT_EQ(custom.texts.size(), 3u);
  ASSERT_EQ(Remove(&custom), S_OK);
  ASSERT_EQ(Remove(&custom), S_OK);  // not registered: nothing changes
  ASSERT_EQ(Remove(&late), S_OK);
  Broadcast(u"Gone");
  EXPECT_EQ(custom.texts.size(), 3u);
  EXPECT_EQ(late.texts.size(), 2u);
  EXPECT_EQ(custom.refs, 1u);  // every reference the list took is given back
  EXPECT_EQ(late.refs, 1u);
}

// The sink that does not know "Progress" stands in the middle, so the test can tell a walk that
// stops there from one that merely skips it: the third sink gets nothing.
TEST_F(Callbacks, DispatchCallbackWithoutProgressEndsTheWalk) {
  DispatchSink first(true);
  DispatchSink without(false);
  DispatchSink after(true);
  for (IUnknown* cb : {static_cast<IUnknown*>(&first), static_cast<IUnknown*>(&without),
                       static_cast<IUnknown*>(&after)}) {
    ASSERT_EQ(Add(cb), S_OK);
  }
  Broadcast(u"Signing on");
  EXPECT_EQ(first.texts.size(), 1u);
  EXPECT_TRUE(after.texts.empty());
  // The sinks are on the stack, so they are taken off the list before they go out of scope.
  for (IUnknown* cb : {static_cast<IUnknown*>(&first), static_cast<IUnknown*>(&without),
                       static_cast<IUnknown*>(&after)}) {
    Remove(cb);
  }
}

TEST_F(Callbacks, CallbackRemovedDuringTheBroadcast) {
  ProgressSink self;
  ProgressSink other;
  ProgressSink last;
  // Runs during the first sink's turn, so other is removed before the walk has reached it.
  self.onProgress = [&] {
    Remove(&self);
    Remove(&other);
  };
  ASSERT_EQ(Add(&self), S_OK);
  ASSERT_EQ(Add(&other), S_OK);
  ASSERT_EQ(Add(&last), S_OK);
  Broadcast(u"one");
  // The walk goes over the callbacks it started with, each held while it runs.
  EXPECT_EQ(self.texts.size(), 1u);
  // It still receives "one" despite its removal. The removal shows only in the next broadcast,
  // where its count stays at 1.
  EXPECT_EQ(other.texts.size(), 1u);
  EXPECT_EQ(last.texts.size(), 1u);
  Broadcast(u"two");
  EXPECT_EQ(self.texts.size(), 1u);
  EXPECT_EQ(other.texts.size(), 1u);
  EXPECT_EQ(last.texts.size(), 2u);
  // The references taken for the walk are given back along with those of the registration.
  EXPECT_EQ(self.refs, 1u);
  EXPECT_EQ(other.refs, 1u);
  Remove(&last);
}

TEST_F(Callbacks, NullCallbackIsOnlyRecorded) {
  Var none;
  none.vt = VT_UNKNOWN;
  none.punkVal = nullptr;
  EXPECT_EQ(Call(root_, kAddCallBack, {none}).hr, S_OK);
  EXPECT_EQ(Call(root_, kRemoveCallBack, {none}).hr, S_OK);
  _IInfo* info = nullptr;
  ASSERT_EQ(root_->QueryInterface(IID__IInfo, reinterpret_cast<void**>(&info)), S_OK);
  _ITolvar* vt = nullptr;
  ASSERT_EQ(root_->QueryInterface(IID__ITolvar, reinterpret_cast<void**>(&vt)), S_OK);
  // Clears the error text so that failures from the earlier calls cannot show up in the check
  // below.
  info->ClearError();
  EXPECT_EQ(vt->AddCallBack(nullptr), S_OK);
  BSTR text = info->GetError();
  EXPECT_EQ(Text(text), u"Failed.");
  SysFreeString(text);
  // Calls through the vtable keep the first failure until cleared.
  _IAddress* sub = nullptr;
  IDispatch* subDisp = Child(root_, kSubscriber);
  ASSERT_EQ(subDisp->QueryInterface(IID__IAddress, reinterpret_cast<void**>(&sub)), S_OK);
  BSTR bad = SysAllocString(u"x");
  // The failure happens on the address object, yet its text is read through the root's _IInfo, so
  // the error text is not kept per object.
  EXPECT_EQ(sub->put_Pin(bad), E_FAIL);
  SysFreeString(bad);
  text = info->GetError();
  EXPECT_EQ(Text(text), u"Invalid pin x.");
  SysFreeString(text);
  // After clearing, GetError gives the general text and not a null or empty string. Each string it
  // returns is freed by the test.
  info->ClearError();
  text = info->GetError();
  EXPECT_EQ(Text(text), u"Failed.");
  SysFreeString(text);
  sub->Release();
  subDisp->Release();
  vt->Release();
  info->Release();
}

// The C++ declarations and the exported table agree on every member's name, kind and slot.
struct Declared {
  // One member as the C++ headers declare it. slot is its zero-based index in the vtable, counting
  // the inherited IUnknown and IDispatch entries.
  const char* itf;
  const char* member;
  INVOKEKIND kind;
  MEMBERID memid;
  size_t slot;
};

// Finds a virtual member's vtable index from the bytes of its member pointer, without an object.
// It depends on the Itanium C++ ABI, where such a pointer is two words and the first holds the
// byte offset plus one. With 8-byte pointers, slot 7 is stored as 57, and (57 - 1) / 8 gives 7. A
// non-virtual member would give a meaningless number.
template <class M>
size_t SlotOf(M member) {
  static_assert(sizeof(M) == 2 * sizeof(void*));
  uintptr_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  return (raw[0] - 1) / sizeof(void*);  // a virtual member is its vtable offset plus one
}

std::vector<Declared> DeclaredMembers() {
  std::vector<Declared> out;
#define ZTL_DUAL(name, help, ...) { using I = name; const char* itf = #name;
#define ZTL_CUSTOM(name, ...) { using I = name; const char* itf = #name;
#define ZTL_FN(cxx, name, memid, kind, fflags, ret, ...) out.push_back({itf, #name, kind, memid, SlotOf(&I::cxx)});
#define ZTL_END(name) }
#include "typelib.def"
  return out;
}

TEST(TypeLibrary, TableAgreesWithTheDeclarationsAndTheLibraryAttributes) {
  EngineEnvironment env;
  ASSERT_NE(env.Module(), nullptr);
  auto resource = env.Proc<ZelTypeLibResourceFn>(ZEL_TYPELIB_EXPORT);
  ASSERT_NE(resource, nullptr);
  // The library answers to resource number 1 only among the two tried; 2 gives null.
  EXPECT_EQ(resource(2), nullptr);
  const ZelTlbLib* lib = resource(1);
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->name, "Vorlan_2Way");
  EXPECT_TRUE(IsEqualGUID(lib->libid, LIBID_Vorlan_2Way));
  EXPECT_EQ(lib->majorVersion, 1);
  EXPECT_EQ(lib->minorVersion, 0);
  EXPECT_EQ(lib->lcid, 0x409u);

  std::vector<Declared> declared = DeclaredMembers();
  // One index runs on across all the interfaces, so the exported table must list its types and
  // functions in the same order as the definition file.
  size_t next = 0;
  int enums = 0, duals = 0, customs = 0;
  for (int t = 0; t < lib->cTypes; ++t) {
    const ZelTlbType& type = lib->types[t];
    // Enumerations add no rows to the declared list, so they are counted and passed over without
    // moving next.
    if (type.kind == TKIND_ENUM) {
      ++enums;
      continue;
    }
    (type.kind == TKIND_DISPATCH ? duals : customs)++;
    EXPECT_EQ(type.typeFlags, type.kind == TKIND_DISPATCH ? TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION |
                                                                TYPEFLAG_FDISPATCHABLE
                                                          : 0)
        << type.name;
    for (int f = 0; f < type.cFuncs; ++f, ++next) {
      const ZelTlbFunc& fn = type.funcs[f];
      // Stops the test before the lookup below could read past the end when the table has more
      // functions than were declared.
      ASSERT_LT(next, declared.size());
      const Declared& d = declared[next];
      SCOPED_TRACE(std::string(type.name) + "." + fn.name);
      EXPECT_STREQ(d.itf, type.name);
      EXPECT_STREQ(d.member, fn.name);
      EXPECT_EQ(d.kind, fn.invkind);
      EXPECT_EQ(d.memid, fn.memid);
      EXPECT_EQ(static_cast<size_t>(fn.vtblSlot), d.slot);
      // A dual interface starts after the three IUnknown and four IDispatch methods, a custom one
      // after IUnknown's three. The third function (f = 2) of a dual is therefore in slot 9, and
      // of a custom interface in slot 5.
      EXPECT_EQ(fn.vtblSlot, (type.kind == TKIND_DISPATCH ? 7 : 3) + f);
      // Within _IProfile the ids from -4 to 4 are restricted, except 1. In the other interfaces no
      // function may carry the flag.
      bool restricted = std::string(type.name) == "_IProfile" && fn.memid >= -4 && fn.memid <= 4 && fn.memid != 1;
      EXPECT_EQ((fn.funcFlags & FUNCFLAG_FRESTRICTED) != 0, restricted);
    }
  }
  // The loop catches a surplus in the table; this catches declared members that the table lacks.
  EXPECT_EQ(next, declared.size());
  EXPECT_EQ(enums, 6);
  EXPECT_EQ(duals, 12);
  EXPECT_EQ(customs, 2);
}

}  // namespace
}  // namespace enginetest
