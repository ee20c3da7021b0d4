// The adapters and the records read back, on the real engine's objects: what each Attach and FillFrom
// puts, what a read gives, and how failures surface.
#include <ctime>

#include "data/event1.h"
#include "engine/adapters.h"
#include "engine/engineerrors.h"
#include "engine/enginerecords.h"
#include "engine/securitycode.h"
#include "engine/sendnow.h"
#include "sendnow_fixture.h"

namespace clientengine {
namespace {

using enginetest::Get;
using enginetest::Text;

// DISPIDs of engine properties the client only puts, read back here to see what it put.
constexpr DISPID kDeviceType = 7, kDeviceIpHost = 9, kDevicePort = 4;
constexpr DISPID kInBoxHours = 4, kInBoxTypes = 5, kInBoxStates = 6;

class BindingTest : public EngineCommandTest {
 protected:
  void AttachSession() {
    ASSERT_EQ(session_.Attach(), S_OK);
    ASSERT_TRUE(session_.Root());
  }
  CPagerSession session_;
};

TEST_F(BindingTest, DeviceTakesTheConnectionSettingsOfItsType) {
  AttachSession();
  struct Case {
    int type;
    LONG wantType;
    const char16_t* wantHost;
    LONG wantPort;
  } cases[] = {
      {4, 4, u"10.1.2.3", 2600},
      // Any other type leaves the device as the engine made it.
      {1, 1, u"127.0.0.1", 1},
  };
  profile_.WriteString("Communication", "IP Host", "10.1.2.3");
  profile_.WriteInt("Communication", "IP Port", 2600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CPagerSession session;
    ASSERT_EQ(session.Attach(), S_OK);
    profile_.WriteInt("Communication", "Type", c.type);
    CPagerDevice device;
    ASSERT_EQ(device.Attach(session.Root()), S_OK);
    IDispatch* d = device.Device().get();
    EXPECT_EQ(Get(d, kDeviceType).result.lVal, c.wantType);
    EXPECT_EQ(Text(Get(d, kDeviceIpHost).result.bstrVal), c.wantHost);
    EXPECT_EQ(Get(d, kDevicePort).result.lVal, c.wantPort);
  }
}

TEST_F(BindingTest, EngineFailuresCarryTheEnginesTextAndCode) {
  AttachSession();
  // The engine refuses a TCP port it cannot reach at connect, with its own text and code.
  profile_.WriteInt("Communication", "Type", 4);
  profile_.WriteString("Communication", "IP Host", "127.0.0.1");
  profile_.WriteInt("Communication", "IP Port", 70000);
  CPagerDevice device;
  ASSERT_EQ(device.Attach(session_.Root()), S_OK);
  try {
    device.Device().Connect();
    ADD_FAILURE() << "no exception";
  } catch (const DispatchException& e) {
    EXPECT_EQ(e.m_strDescription, "IP port out of range.");
    EXPECT_EQ(e.m_scError, E_INVALIDARG);
  }
  // A member the engine does not have fails without exception information.
  try {
    session_.Root().InvokeHelper(0x7777, DISPATCH_PROPERTYGET, {});
    ADD_FAILURE() << "no exception";
  } catch (const OleException& e) {
    EXPECT_EQ(e.m_sc, DISP_E_MEMBERNOTFOUND);
  }
  // A driver without an object does nothing.
  EXPECT_NO_THROW(_ITolvar().SetInterrupt(true));
  EXPECT_EQ(_IAddresses().GetCount(), 0);
  EXPECT_FALSE(_IOutBox().Add(ComVariant()));
}

TEST_F(BindingTest, InBoxStatesFromTheRetrievalSettings) {
  AttachSession();
  profile_.WriteInt("Retrieval", "New", 1);
  profile_.WriteInt("Retrieval", "Filed", 0);
  profile_.WriteInt("Retrieval", "Held", 1);
  profile_.WriteInt("Retrieval", "Hours", 48);
  CPagerInBox inBox;
  ASSERT_EQ(inBox.Attach(session_.Root()), S_OK);
  IDispatch* d = inBox.InBox().get();
  EXPECT_EQ(Get(d, kInBoxStates).result.lVal, 5);
  EXPECT_EQ(Get(d, kInBoxHours).result.lVal, 48);
  EXPECT_EQ(Get(d, kInBoxTypes).result.lVal, 3);
}

// The subscriber's type goes before its PIN, so an e-mail subscriber is accepted.
TEST_F(BindingTest, SubscriberTypeBeforePin) {
  profile_.WriteInt("Subscriber", "PinType", 3);
  profile_.WriteString("Subscriber", "Pin", "me@example.com");
  AttachSession();
  const _IAddress subscriber(session_.Root().GetSubscriber());
  EXPECT_EQ(subscriber.GetType(), 3);
  EXPECT_EQ(subscriber.GetPin(), "me@example.com");
}

TEST_F(BindingTest, OneWaySubscriberSignsOnAsOneWay) {
  sim_.AddSubscriber("5559999", "77", /*oneWay=*/true);
  profile_.WriteInt("Subscriber", "PinType", 2);
  profile_.WriteString("Subscriber", "Pin", "5559999");
  profile_.WriteString("Subscriber", "SecurityCode", "77");
  SendNow(doc_, ui_);
  ASSERT_EQ(sim_.SignOns().size(), 1u);
  EXPECT_EQ(sim_.SignOns()[0].user, "5559999");
  EXPECT_EQ(sim_.SignOns()[0].userTag, 3u);
  EXPECT_TRUE(sim_.SignOns()[0].accepted);
}

TEST_F(BindingTest, SealedSecurityCodeReachesTheEngineOpened) {
  ASSERT_TRUE(WriteSecurityCode(profile_, "1234"));
  SendNow(doc_, ui_);
  ASSERT_EQ(sim_.SignOns().size(), 1u);
  EXPECT_EQ(sim_.SignOns()[0].password, "1234");
  EXPECT_TRUE(sim_.SignOns()[0].accepted);
}

// A page put into an engine message and read back into a fresh record.
TEST_F(BindingTest, PageFillsTheEngineMessageAndReadsBack) {
  AttachSession();
  CPagerOutBox outBox;
  CPagerOutMessage message;
  ASSERT_EQ(outBox.Attach(session_.Root()), S_OK);
  ASSERT_EQ(message.Attach(outBox.OutBox()), S_OK);

  COutMessage page;
  page.SetText("line one\nline two");
  page.SetOptions(0x14);
  page.SetMsgID("M-1");
  page.SetNumber(42);
  std::tm tm{};
  tm.tm_year = 125, tm.tm_mon = 5, tm.tm_mday = 1, tm.tm_hour = 10, tm.tm_min = 0, tm.tm_sec = 5, tm.tm_isdst = -1;
  page.SetTime(std::mktime(&tm));
  page.GetRecipients()->AddTail(std::make_unique<CAddress>(3, "ann@example.com"));
  page.GetRecipients()->AddTail(std::make_unique<CAddress>(1, "5550001"));
  page.GetReplyTo()->AddTail(std::make_unique<CAddress>(2, "5550002"));
  const _IOutMessage& m = message.Message();

  // No responses: an empty variant.
  message.FillFrom(page);
  EXPECT_EQ(m.GetResponses().vt(), VT_EMPTY);

  page.GetResponses()->Add("Yes");
  page.GetResponses()->Add("No");
  message.FillFrom(page);
  const ComVariant responses = m.GetResponses();
  ASSERT_EQ(responses.vt(), VT_ARRAY | VT_BSTR);
  LONG lower = -1, upper = -1;
  SafeArrayGetLBound(responses.get().parray, 1, &lower);
  SafeArrayGetUBound(responses.get().parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(m.GetText(), "line one\r\nline two");

  profile_.WriteInt("Address Book", "DefMsgLen", 160);
  COutMessage back;
  back.SetStatusText("kept");
  UpdateFromEngine(back, m);
  EXPECT_EQ(back.GetStatusText(), "kept");
  EXPECT_EQ(back.GetText(), "line one\r\nline two");
  EXPECT_EQ(back.GetOptions(), 0x14u);
  EXPECT_EQ(back.GetMsgID(), "M-1");
  EXPECT_EQ(back.GetNumber(), 42);
  EXPECT_EQ(back.GetTime(), page.GetTime() - 1);  // two-second steps
  EXPECT_EQ(back.GetResponses()->Strings(), (QStringList{"Yes", "No"}));
  ASSERT_EQ(back.GetRecipients()->GetCount(), 2u);
  const CAddress* mail = back.GetRecipients()->At<CAddress>(0);
  EXPECT_EQ(mail->GetType(), 3);
  EXPECT_EQ(mail->GetAddress(), "ann@example.com");
  EXPECT_EQ(mail->GetMaxLength(), 160);
  ASSERT_EQ(back.GetReplyTo()->GetCount(), 1u);
  EXPECT_EQ(back.GetReplyTo()->At<CAddress>(0)->GetType(), 2);

  // Filling again replaces the lists rather than adding to them.
  message.FillFrom(page);
  EXPECT_EQ(_IAddresses(m.GetAddresses()).GetCount(), 2);
}

// An address read from the engine without a "DefMsgLen" setting may carry 500 characters, never -1.
TEST_F(BindingTest, AddressFromEngineWithoutLengthSetting) {
  AttachSession();
  const auto address = AddressFromEngine(_IAddress(session_.Root().GetSubscriber()));
  EXPECT_EQ(address->GetMaxLength(), 500);
  EXPECT_EQ(address->GetAddress(), kSubscriberPin);
}

}  // namespace
}  // namespace clientengine
