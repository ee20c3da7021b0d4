// An engine root configured for the simulated service on 127.0.0.1, and a progress callback that
// records every text and can act on it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engineitf.h"
#include "pagesim.h"

namespace opstest {

using namespace enginetest;

// Root, device, out-box, out-message, address list, events and event members.
namespace root {
constexpr DISPID kDevice = 3, kPin = 4, kSecurityCode = 5, kOutBox = 6, kInterrupt = 8, kSenderID = 10,
                 kAddCallBack = 0x60020011;
}
namespace dev {
constexpr DISPID kBaudRate = 3, kPortNumber = 4, kPhoneNumber = 5, kInitString = 6, kType = 7, kAutoSpeed = 8,
                 kIpHost = 9, kLineCount = 10, kConfiguration = 14, kIsConnected = 15, kConnect = 0x60020015,
                 kDisConnect = 0x60020016, kEditConfiguration = 0x60020017;
}
namespace box {
constexpr DISPID kItem = 0, kCount = 3, kAdd = 0x60020003, kRemoveAll = 0x60020005;
}
namespace msg {
constexpr DISPID kAddresses = 3, kMsgNumber = 4, kText = 5, kType = 6, kEvents = 7, kId = 8, kReplies = 9,
                 kTime = 10, kOptions = 11, kMsgID = 12, kResponses = 13, kDeliverAfter = 14,
                 kSuppressClaimCheck = 15, kMessageType = 16, kSend = 0x6002001B, kGetStatus = 0x6002001C;
}
namespace ev {
constexpr DISPID kType = 3, kStatus = 4, kTime = 5, kReply = 6, kRecipient = 7;
}
namespace addr {
constexpr DISPID kPin = 4, kType = 5;
}

inline std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A zero-based string array, as Responses takes it.
inline Var Strings(std::vector<std::u16string> items) {
  Var v;
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    BSTR s = SysAllocString(items[static_cast<size_t>(i)].c_str());
    SafeArrayPutElement(v.parray, &i, s);
    SysFreeString(s);
  }
  return v;
}

// The strings of a string array, which must be zero-based; empty for any other value.
inline std::vector<std::u16string> StringsOf(const VARIANT& v) {
  std::vector<std::u16string> out;
  if (v.vt != (VT_ARRAY | VT_BSTR)) return out;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(v.parray, 1, &lower);
  SafeArrayGetUBound(v.parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  for (LONG i = lower; i <= upper; ++i) {
    BSTR s = nullptr;
    SafeArrayGetElement(v.parray, &i, &s);
    out.push_back(Text(s));
    SysFreeString(s);
  }
  return out;
}

// A callback seen through _IProgress: records each text, then runs the action on it.
class ProgressRecorder final : public _IProgress {
 public:
  HRESULT ZEL_CALL QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID__IProgress)) {
      *ppv = static_cast<_IProgress*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ZEL_CALL AddRef() override { return ++refs_; }
  ULONG ZEL_CALL Release() override { return --refs_; }  // lives on the test's stack
  void ZEL_CALL Progress(BSTR text) override {
    texts.push_back(Utf8(Text(text)));
    if (action) action(texts.back());
  }

  std::vector<std::string> texts;
  std::function<void(const std::string&)> action;

 private:
  ULONG refs_ = 1;
};

// A root set up for subscriber 5551234 against a simulated service with the recorder registered.
class OpsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    sim_.AddSubscriber("5551234", "1234");
    sim_.SetServiceTime(1798000000);
    port_ = sim_.StartTcp();
    ASSERT_EQ(Put(root_, root::kPin, Var::Str(u"5551234")).hr, S_OK);
    ASSERT_EQ(Put(root_, root::kSecurityCode, Var::Str(u"1234")).hr, S_OK);
    device_ = Child(root_, root::kDevice);
    outBox_ = Child(root_, root::kOutBox);
    ASSERT_EQ(Put(device_, dev::kType, Var::I4(zelDeviceSocket)).hr, S_OK);
    ASSERT_EQ(Put(device_, dev::kIpHost, Var::Str(u"127.0.0.1")).hr, S_OK);
    ASSERT_EQ(Put(device_, dev::kPortNumber, Var::I4(port_)).hr, S_OK);
    ASSERT_EQ(Call(root_, root::kAddCallBack, {Var::Unknown(&recorder_)}).hr, S_OK);
  }
  void TearDown() override {
    for (IDispatch* d : held_) d->Release();
    if (outBox_) outBox_->Release();
    if (device_) device_->Release();
    EngineTest::TearDown();
    sim_.Stop();
  }
  // A child kept until the end of the test.
  IDispatch* Keep(IDispatch* d) {
    held_.push_back(d);
    return d;
  }
  // A new out-message with text and the given two-way recipients.
  IDispatch* NewMessage(const OLECHAR* text, std::vector<std::u16string> pins = {u"5550001"}) {
    Outcome o = Call(outBox_, box::kAdd, {Var::Str(text)});
    EXPECT_EQ(o.hr, S_OK);
    IDispatch* m = o.result.pdispVal;
    m->AddRef();
    Keep(m);
    IDispatch* list = Keep(Child(m, msg::kAddresses));
    for (const auto& pin : pins) EXPECT_EQ(Call(list, box::kAdd, {Var::Str(pin.c_str()), Var::I4(1)}).hr, S_OK);
    return m;
  }
  bool Connected() { return Get(device_, dev::kIsConnected).result.boolVal == VARIANT_TRUE; }

  peer::PageSim sim_;
  uint16_t port_ = 0;
  IDispatch* device_ = nullptr;
  IDispatch* outBox_ = nullptr;
  ProgressRecorder recorder_;
  std::vector<IDispatch*> held_;
};

}  // namespace opstest
