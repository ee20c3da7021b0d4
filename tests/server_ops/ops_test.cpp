// Engine operations late-bound against the simulated service: the device and its connection, sending,
// refusals, delivery status, cancel and re-entrant calls.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "eventually.h"
#include "ops_fixture.h"
#include "zelhooks.h"

namespace opstest {
namespace {

using peer::ErrorFault;
using peer::FaultKind;
using peer::Node;
using peer::SimpleFault;

TEST_F(OpsTest, NewDeviceDefaultsAndRefusals) {
  IDispatch* fresh = nullptr;
  {
    // A second root has its own device with the defaults.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Vorlan.PagerSvr.1", &clsid), S_OK);
    IDispatch* other = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&other)),
              S_OK);
    Keep(other);
    fresh = Keep(Child(other, root::kDevice));
  }
  EXPECT_EQ(Get(fresh, dev::kType).result.lVal, zelDeviceModem);
  EXPECT_EQ(Get(fresh, dev::kBaudRate).result.lVal, 9600);
  EXPECT_EQ(Get(fresh, dev::kPortNumber).result.intVal, 1);
  EXPECT_EQ(Get(fresh, dev::kAutoSpeed).result.boolVal, VARIANT_FALSE);
  EXPECT_EQ(Get(fresh, dev::kIsConnected).result.boolVal, VARIANT_FALSE);
  EXPECT_EQ(Text(Get(fresh, dev::kInitString).result.bstrVal), u"AT&FEQV1X4&C1S7=45");

  // Strings are independent; an empty put reads back empty.
  ASSERT_EQ(Put(fresh, dev::kPhoneNumber, Var::Str(u"")).hr, S_OK);
  EXPECT_EQ(Text(Get(fresh, dev::kPhoneNumber).result.bstrVal), u"");
  EXPECT_NE(Text(Get(fresh, dev::kIpHost).result.bstrVal), u"");
  ASSERT_EQ(Put(fresh, dev::kAutoSpeed, Var::I4(5)).hr, S_OK);
  EXPECT_EQ(Get(fresh, dev::kAutoSpeed).result.boolVal, VARIANT_TRUE);

  EXPECT_EQ(Get(fresh, dev::kLineCount).description, u"Must be a TAPI device!");
  EXPECT_EQ(Call(fresh, dev::kEditConfiguration, {Var::I4(12345)}).description, u"Invalid argument");
  // With the line layer beside the engine and no lines configured, a TAPI device is chosen all the same.
  ASSERT_EQ(Put(fresh, dev::kType, Var::I4(zelDeviceTapi)).hr, S_OK);
  EXPECT_EQ(Get(fresh, dev::kLineCount).result.lVal, 0);
  ASSERT_EQ(Put(fresh, dev::kType, Var::I4(zelDeviceModem)).hr, S_OK);
}

// Each device setting the transport builders need, missing, gives its text at Connect.
TEST_F(OpsTest, ConnectRefusesIncompleteDevices) {
  struct Case {
    LONG type;
    DISPID prop;
    Var value;
    const char16_t* text;
  } cases[] = {
      {zelDeviceNone, dev::kBaudRate, Var::I4(9600), u"Unknown device type!"},
      {6, dev::kBaudRate, Var::I4(9600), u"Unknown device type!"},
      {zelDeviceSocket, dev::kIpHost, Var::Str(u""), u"No IP host supplied."},
      {zelDeviceSocket, dev::kPortNumber, Var::I4(0), u"No IP port supplied."},
      // Beyond 16 bits a port would wrap round: port + 65536 would reach the service itself.
      {zelDeviceSocket, dev::kPortNumber, Var::I4(-1), u"IP port out of range."},
      {zelDeviceSocket, dev::kPortNumber, Var::I4(65536), u"IP port out of range."},
      {zelDeviceSocket, dev::kPortNumber, Var::I4(port_ + 65536), u"IP port out of range."},
      // A host name that does not fit the 2,047 characters is refused rather than cut to another name.
      {zelDeviceSocket, dev::kIpHost, Var::Str(std::u16string(2048, u'h').c_str()), u"IP host name too long."},
      {zelDeviceModem, dev::kBaudRate, Var::I4(0), u"No baudrate supplied."},
      {zelDeviceModem, dev::kPortNumber, Var::I4(0), u"No port number supplied."},
      {zelDeviceModem, dev::kPhoneNumber, Var::Str(u""), u"No phone number supplied."},
      {zelDeviceDirect, dev::kBaudRate, Var::I4(0), u"No baudrate supplied."},
      {zelDeviceDirect, dev::kPortNumber, Var::I4(0), u"No port number supplied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Vorlan.PagerSvr.1", &clsid), S_OK);
    IDispatch* other = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&other)),
              S_OK);
    IDispatch* d = Child(other, root::kDevice);
    Put(d, dev::kType, Var::I4(c.type));
    Put(d, dev::kIpHost, Var::Str(u"127.0.0.1"));
    Put(d, dev::kPortNumber, Var::I4(port_));
    Put(d, c.prop, c.value);
    Outcome o = Call(d, dev::kConnect);
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.scode, E_INVALIDARG);
    EXPECT_EQ(o.description, c.text);
    EXPECT_EQ(Get(d, dev::kIsConnected).result.boolVal, VARIANT_FALSE);
    d->Release();
    other->Release();
  }
  EXPECT_EQ(sim_.Connections(), 0);
}

TEST_F(OpsTest, SendToTwoRecipientsWithReplyAddressAndResponses) {
  ASSERT_EQ(Put(root_, root::kSenderID, Var::Str(u"Ann")).hr, S_OK);
  IDispatch* m = NewMessage(u"Lunch at noon?", {u"5550001", u"5550002"});
  IDispatch* replies = Keep(Child(m, msg::kReplies));
  ASSERT_EQ(Call(replies, box::kAdd, {Var::Str(u"5559999"), Var::I4(1)}).hr, S_OK);
  ASSERT_EQ(Put(m, msg::kResponses, Strings({u"Yes", u"", u"No"})).hr, S_OK);
  ASSERT_EQ(Put(m, msg::kOptions, Var::I4(zelPriorityHigh | zelPriorityLow | zelSensitivityNone)).hr, S_OK);

  Outcome o = Call(m, msg::kSend);
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  EXPECT_EQ(o.result.boolVal, VARIANT_TRUE);
  EXPECT_EQ(Get(m, msg::kMsgNumber).result.intVal, 1001);
  EXPECT_EQ(Get(m, msg::kTime).result.vt, VT_DATE);
  EXPECT_EQ(recorder_.texts, (std::vector<std::string>{"Performing sign-on...", "Sign-on successful.",
                                                       "Sending message...", "Message sent/Confirmation# 1001."}));

  auto pages = sim_.SentPages();
  ASSERT_EQ(pages.size(), 1u);
  const auto& p = pages[0];
  ASSERT_EQ(p.recipients.size(), 2u);
  EXPECT_EQ(p.recipients[0].number, "5550001");
  EXPECT_EQ(p.recipients[1].number, "5550002");
  ASSERT_EQ(p.replyAddresses.size(), 1u);
  EXPECT_EQ(p.replyAddresses[0].number, "5559999");
  EXPECT_EQ(p.senderId, "Ann");
  // The text, then one response body per non-empty string, the last with a blank.
  ASSERT_EQ(p.bodies.size(), 3u);
  EXPECT_EQ(p.bodies[0].Text(), "Lunch at noon?");
  EXPECT_EQ(p.bodies[1].Text(), "Yes");
  EXPECT_EQ(p.bodies[1].role, 1);
  EXPECT_EQ(p.bodies[2].Text(), "No ");
  // The connection the send made is closed after its success.
  EXPECT_FALSE(Connected());
  EXPECT_TRUE(zeltest::Eventually([&] { return sim_.SignOffs() == 1; }));
}

// What travels with the page besides its recipients: the reply-to identifier, the body kind and a text
// long enough to be written in several pieces.
TEST_F(OpsTest, PageFieldsReachTheService) {
  std::u16string longText;
  for (int i = 0; i < 40000; ++i) longText += static_cast<char16_t>(u'a' + i % 26);
  IDispatch* m = NewMessage(longText.c_str());
  ASSERT_EQ(Put(m, msg::kMsgID, Var::Str(u"M-77")).hr, S_OK);
  ASSERT_EQ(Put(m, msg::kMessageType, Var::I4(2)).hr, S_OK);
  Outcome o = Call(m, msg::kSend);
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  auto pages = sim_.SentPages();
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].bodies.size(), 1u);
  EXPECT_EQ(pages[0].bodies[0].kind, 0x14);
  EXPECT_EQ(pages[0].bodies[0].Text(), Utf8(longText));
  EXPECT_EQ(pages[0].replyMsgId, std::optional<std::string>("M-77"));
}

// The subscriber's address decides how the session signs on.
TEST_F(OpsTest, SignOnCarriesTheSubscriber) {
  sim_.AddSubscriber("5556666", "99", true);
  constexpr DISPID kSubscriber = 11;
  IDispatch* sub = Keep(Child(root_, kSubscriber));
  ASSERT_EQ(Put(sub, addr::kType, Var::I4(zelAddr1WayPin)).hr, S_OK);
  ASSERT_EQ(Put(sub, addr::kPin, Var::Str(u"5556666")).hr, S_OK);
  ASSERT_EQ(Put(root_, root::kSecurityCode, Var::Str(u"99")).hr, S_OK);
  ASSERT_EQ(Call(device_, dev::kConnect).hr, S_OK);
  Call(device_, dev::kDisConnect);
  auto seen = sim_.SignOns();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].user, "5556666");
  EXPECT_EQ(seen[0].userTag, 3u);
  EXPECT_EQ(seen[0].password, std::optional<std::string>("99"));
  EXPECT_TRUE(seen[0].accepted);
  // A wrong security code fails the connect with the sign-on's refusal and leaves the device unconnected.
  ASSERT_EQ(Put(root_, root::kSecurityCode, Var::Str(u"98")).hr, S_OK);
  Outcome o = Call(device_, dev::kConnect);
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_FALSE(o.description.empty());
  EXPECT_FALSE(Connected());
}

TEST_F(OpsTest, ConnectionOpenedByTheCallerStaysOpen) {
  Outcome c = Call(device_, dev::kConnect);
  ASSERT_EQ(c.hr, S_OK) << Utf8(c.description);
  EXPECT_EQ(c.result.boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(device_, dev::kConnect).result.boolVal, VARIANT_FALSE);  // already connected
  IDispatch* m = NewMessage(u"one");
  IDispatch* n = NewMessage(u"two");
  EXPECT_EQ(Call(m, msg::kSend).hr, S_OK);
  EXPECT_EQ(Call(n, msg::kSend).hr, S_OK);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(sim_.Connections(), 1);
  EXPECT_EQ(sim_.SignOffs(), 0);
  EXPECT_EQ(Call(device_, dev::kDisConnect).hr, S_OK);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(Call(device_, dev::kDisConnect).hr, S_OK);
}

// Refusals by the service: Send is False, the text comes as an exception and as a progress text, and the
// page keeps no confirmation number. A connection the send made stays up after a failure.
TEST_F(OpsTest, RefusalsFailTheSendWithTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(peer::PageSim&)> setup;
    int recipients;
    std::string text;
    bool progress;  // the text also arrives as a progress text
  } cases[] = {
      {"limit", [](peer::PageSim&) {}, 51, "Limit exceeded 79.", true},
      {"address", [](peer::PageSim& s) { s.RefuseAddress("5550003"); }, 3, "Address invalid 5550003.", true},
      {"boolean", [](peer::PageSim& s) { s.ScriptFault(peer::kOpSubmit, ErrorFault(12, {Node::Bool(12, true)})); },
       1, "Not authorized TRUE.", true},
      {"unknown code", [](peer::PageSim& s) { s.ScriptFault(peer::kOpSubmit, ErrorFault(21, {Node::Int(10, -7)})); },
       1, "Unknown error? -7.", true},
      // An Error carrying result code 0 is still a refusal.
      {"code 0", [](peer::PageSim& s) { s.ScriptFault(peer::kOpSubmit, ErrorFault(0)); }, 1, "Unknown error?.", true},
      {"reject", [](peer::PageSim& s) { s.ScriptFault(peer::kOpSubmit, SimpleFault(FaultKind::Reject)); }, 1,
       "Wrong response type", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(sim_);
    std::vector<std::u16string> pins;
    for (int i = 1; i <= c.recipients; ++i) {
      char pin[16];
      std::snprintf(pin, sizeof pin, "555%04d", i);
      pins.emplace_back(pin, pin + std::strlen(pin));
    }
    IDispatch* m = NewMessage(u"hello", pins);
    recorder_.texts.clear();
    Outcome o = Call(m, msg::kSend);
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(Utf8(o.description), c.text);
    EXPECT_EQ(Get(m, msg::kMsgNumber).result.intVal, 0);
    EXPECT_EQ(std::count(recorder_.texts.begin(), recorder_.texts.end(), c.text), c.progress ? 1 : 0);
    EXPECT_TRUE(Connected());
    Call(device_, dev::kDisConnect);
  }
}

// A long wire text is kept whole in the exception; the progress text is cut to its 1,023 characters.
TEST_F(OpsTest, LongRefusalTextIsKeptWhole) {
  std::string name(1000, 'n');
  sim_.ScriptFault(peer::kOpSubmit, ErrorFault(14, {Node::Str(11, name)}));
  recorder_.texts.clear();
  Outcome o = Call(NewMessage(u"x"), msg::kSend);
  std::string text = "Address invalid " + name + ".";
  EXPECT_EQ(Utf8(o.description), text);
  ASSERT_FALSE(recorder_.texts.empty());
  EXPECT_EQ(recorder_.texts.back(), text.substr(0, 1023));
}

TEST_F(OpsTest, BuildRefusalsSendNothing) {
  IDispatch* noText = NewMessage(u"x");
  Put(noText, msg::kText, Var::Str(u""));
  IDispatch* noRecipient = NewMessage(u"x", {});
  IDispatch* badReply = NewMessage(u"x");
  IDispatch* replies = Keep(Child(badReply, msg::kReplies));
  IDispatch* reply = Call(replies, box::kAdd).result.pdispVal;
  Put(reply, addr::kType, Var::I4(4));
  IDispatch* noPin = NewMessage(u"x", {});
  Call(Keep(Child(noPin, msg::kAddresses)), box::kAdd);  // a two-way address without a PIN
  struct Case {
    IDispatch* message;
    const char16_t* text;
  } cases[] = {
      {noText, u"No message text."},
      {noRecipient, u"Atleast one TO: address must be specified in order to send a message."},
      {badReply, u"Unknown address type."},
      {noPin, u"Invalid address MailBox ID."},
  };
  for (const Case& c : cases) {
    Outcome o = Call(c.message, msg::kSend);
    EXPECT_EQ(o.description, c.text);
    Call(device_, dev::kDisConnect);
  }
  EXPECT_TRUE(sim_.SentPages().empty());
}

TEST_F(OpsTest, GetStatusFillsEventsWithTheReplyText) {
  sim_.SetDeliverySchedule({{1, 0, {}}, {2, 0, {}}, {3, 0, std::string(3000, 'r')}});
  IDispatch* m = NewMessage(u"status?", {u"5550001"});
  // The status goes to the first two-way address; a one-way one before it is passed over.
  IDispatch* list = Keep(Child(m, msg::kAddresses));
  ASSERT_EQ(Call(m, msg::kSend).hr, S_OK);
  Call(list, box::kRemoveAll);
  Call(list, box::kAdd, {Var::Str(u"5557777"), Var::I4(2)});
  Call(list, box::kAdd, {Var::Str(u"5550001"), Var::I4(1)});
  recorder_.texts.clear();
  Outcome o = Call(m, msg::kGetStatus);
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  EXPECT_EQ(recorder_.texts, (std::vector<std::string>{"Performing sign-on...", "Sign-on successful.",
                                                       "Sending request for status...", "Sent request OK."}));
  IDispatch* events = Keep(Child(m, msg::kEvents));
  ASSERT_EQ(Get(events, box::kCount).result.lVal, 4);
  const char16_t* statuses[] = {u"Message submitted.", u"Message delivered.", u"Message read.", u"Replied."};
  for (LONG i = 1; i <= 4; ++i) {
    IDispatch* e = Get(events, box::kItem, {Var::I4(i)}).result.pdispVal;
    e->AddRef();
    Keep(e);
    EXPECT_EQ(Get(e, ev::kType).result.lVal, i);
    EXPECT_EQ(Text(Get(e, ev::kStatus).result.bstrVal), statuses[i - 1]);
    EXPECT_EQ(Get(e, ev::kTime).result.vt, VT_DATE);
    IDispatch* r = Keep(Child(e, ev::kRecipient));
    EXPECT_EQ(Text(Get(r, addr::kPin).result.bstrVal), u"5550001");
    EXPECT_EQ(Text(Get(e, ev::kReply).result.bstrVal), i == 4 ? std::u16string(1024, u'r') : u"");
  }
  // A second query appends again.
  ASSERT_EQ(Call(m, msg::kGetStatus).hr, S_OK);
  EXPECT_EQ(Get(events, box::kCount).result.lVal, 8);
  EXPECT_FALSE(Connected());
}

TEST_F(OpsTest, GetStatusMapsAnUnknownEventType) {
  IDispatch* m = NewMessage(u"x");
  ASSERT_EQ(Call(m, msg::kSend).hr, S_OK);
  ASSERT_TRUE(sim_.AddDeliveryEvent(1001, 0, 7));
  ASSERT_EQ(Call(m, msg::kGetStatus).hr, S_OK);
  IDispatch* events = Keep(Child(m, msg::kEvents));
  ASSERT_EQ(Get(events, box::kCount).result.lVal, 2);
  IDispatch* e = Get(events, box::kItem, {Var::I4(2)}).result.pdispVal;
  e->AddRef();
  Keep(e);
  EXPECT_EQ(Get(e, ev::kType).result.lVal, zelEventNone);
  EXPECT_EQ(Text(Get(e, ev::kStatus).result.bstrVal), u"*** Invalid event type! ***");
}

TEST_F(OpsTest, GetStatusRefusals) {
  IDispatch* oneWayOnly = NewMessage(u"x", {});
  Call(Keep(Child(oneWayOnly, msg::kAddresses)), box::kAdd, {Var::Str(u"5557777"), Var::I4(2)});
  Put(oneWayOnly, msg::kMsgNumber, Var::I4(1001));
  EXPECT_EQ(Call(oneWayOnly, msg::kGetStatus).description, u"Failed.");  // nothing was queued

  IDispatch* unknown = NewMessage(u"x");
  sim_.ScriptFault(peer::kOpStatus, ErrorFault(16, {Node::Int(10, 1001)}));
  Put(unknown, msg::kMsgNumber, Var::I4(1001));
  EXPECT_EQ(Call(unknown, msg::kGetStatus).description, u"Message number not found 1001.");
  Call(device_, dev::kDisConnect);

  ASSERT_EQ(Put(device_, dev::kType, Var::I4(zelDevicePmu)).hr, S_OK);
  int before = sim_.Connections();
  EXPECT_EQ(Call(unknown, msg::kGetStatus).description, u"Not valid with PMU device.");
  EXPECT_EQ(sim_.Connections(), before);
}

// A status request that cannot be made, and answers that give no events to fill in.
TEST_F(OpsTest, GetStatusOfPagesWithoutAnswerableRecipients) {
  IDispatch* page = NewMessage(u"x", {u"5550001"});
  ASSERT_EQ(Call(page, msg::kSend).hr, S_OK);
  IDispatch* pageList = Keep(Child(page, msg::kAddresses));
  // The recipient of the page's answer entry, with no events under it.
  const Node noEvents = Node::Seq({Node::Seq({Node::Seq({Node::Ctx(0, {Node::Bcd(10, "5550001")}), Node::Seq({})})})});
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char16_t* text;
  } cases[] = {
      {"no addresses", [&] { Call(pageList, box::kRemoveAll); }, u"No addresses."},
      {"two-way address without a PIN",
       [&] {
         Call(pageList, box::kRemoveAll);
         Call(pageList, box::kAdd);
       },
       u"Invalid address MailBox ID."},
      // The service knows the page, but not this recipient of it.
      {"no recipients",
       [&] {
         Call(pageList, box::kRemoveAll);
         Call(pageList, box::kAdd, {Var::Str(u"5550002"), Var::I4(1)});
       },
       u"No recipients?"},
      {"recipient without events",
       [&] {
         Call(pageList, box::kRemoveAll);
         Call(pageList, box::kAdd, {Var::Str(u"5550001"), Var::I4(1)});
         sim_.ScriptFault(peer::kOpStatus, peer::ResultFault({noEvents}));
       },
       u"No events."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    Outcome o = Call(page, msg::kGetStatus);
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.scode, E_FAIL);
    EXPECT_EQ(o.description, c.text);
    EXPECT_EQ(Get(Keep(Child(page, msg::kEvents)), box::kCount).result.lVal, 0);
    Call(device_, dev::kDisConnect);
  }
}

TEST_F(OpsTest, InterruptFromAProgressCallbackCancels) {
  IDispatch* m = NewMessage(u"cancel me");
  recorder_.action = [&](const std::string& text) {
    if (text == "Sending message...") Put(root_, root::kInterrupt, Var::Bool(true));
  };
  Outcome o = Call(m, msg::kSend);
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(o.scode, E_ABORT);
  EXPECT_EQ(o.description, u"User cancel");
  // The next operation starts with the flag cleared.
  recorder_.action = nullptr;
  Call(device_, dev::kDisConnect);
  EXPECT_EQ(Call(NewMessage(u"again"), msg::kSend).hr, S_OK);
}

// A network call started from inside a running one (a progress callback or the pumped queue) is refused
// and leaves the running one intact.
TEST_F(OpsTest, ReentrantCallsOnTheConnectionAreRefused) {
  IDispatch* outer = NewMessage(u"outer");
  IDispatch* inner = NewMessage(u"inner");
  std::vector<std::u16string> refusals;
  bool pumped = false;
  zel::ScopedHooks hooks(nullptr, [&] {
    if (pumped || recorder_.texts.empty() || recorder_.texts.back() != "Sending message...") return;
    pumped = true;
    refusals.push_back(Call(inner, msg::kSend).description);
    refusals.push_back(Call(device_, dev::kDisConnect).description);
    refusals.push_back(Call(inner, msg::kGetStatus).description);
  }, nullptr);
  Outcome o = Call(outer, msg::kSend);
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  EXPECT_EQ(Get(outer, msg::kMsgNumber).result.intVal, 1001);
  EXPECT_EQ(refusals, std::vector<std::u16string>(3, u"The connection is busy with another operation."));
  EXPECT_EQ(sim_.SentPages().size(), 1u);
  // A refused re-entrant connect during the sign-on leaves the sign-on going.
  pumped = false;
  recorder_.texts.clear();
  std::u16string duringSignOn;
  zel::ScopedHooks during(nullptr, [&] {
    if (pumped || recorder_.texts.empty() || recorder_.texts.back() != "Performing sign-on...") return;
    pumped = true;
    duringSignOn = Call(inner, msg::kSend).description;
  }, nullptr);
  EXPECT_EQ(Call(outer, msg::kSend).hr, S_OK);
  EXPECT_EQ(duringSignOn, u"The connection is busy with another operation.");
}

// A DisConnect refused while a send holds the connection leaves the link up and IsConnected saying so; the
// link then ends as it would have without the refused call.
TEST_F(OpsTest, RefusedDisConnectLeavesTheConnectionAsItIs) {
  struct Case {
    const char* name;
    bool callerConnects;  // else the send makes the link itself and takes it down when done
  } cases[] = {{"caller's link", true}, {"send's own link", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int connections = sim_.Connections();
    if (c.callerConnects) {
      ASSERT_EQ(Call(device_, dev::kConnect).hr, S_OK);
    }
    std::optional<Outcome> refused;
    bool connectedAfterRefusal = false;
    recorder_.action = [&](const std::string& text) {
      if (refused || text != "Sending message...") return;
      refused = Call(device_, dev::kDisConnect);
      connectedAfterRefusal = Connected();
    };
    Outcome o = Call(NewMessage(u"one"), msg::kSend);
    recorder_.action = nullptr;
    ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->scode, E_UNEXPECTED);
    EXPECT_EQ(refused->description, u"The connection is busy with another operation.");
    EXPECT_TRUE(connectedAfterRefusal);
    EXPECT_EQ(Connected(), c.callerConnects);
    if (c.callerConnects) {
      // Really up: the next page goes over the same link.
      EXPECT_EQ(Call(NewMessage(u"two"), msg::kSend).hr, S_OK);
      EXPECT_EQ(Call(device_, dev::kDisConnect).hr, S_OK);
      EXPECT_FALSE(Connected());
    }
    EXPECT_EQ(sim_.Connections(), connections + 1);
  }
}

// A call that fails while an operation runs (from a progress callback or the pumped queue, through the
// vtable or through IDispatch) keeps its text to itself: the running operation that then fails reports
// its own text.
TEST_F(OpsTest, NestedFailureDoesNotTakeOverTheRunningOperationsText) {
  std::vector<std::u16string> pins;
  for (int i = 1; i <= 51; ++i) {  // more recipients than the service takes
    char pin[16];
    std::snprintf(pin, sizeof pin, "555%04d", i);
    pins.emplace_back(pin, pin + std::strlen(pin));
  }
  _IInfo* info = nullptr;
  ASSERT_EQ(root_->QueryInterface(IID__IInfo, reinterpret_cast<void**>(&info)), S_OK);
  std::unique_ptr<_IInfo, void (*)(_IInfo*)> held(info, [](_IInfo* i) { i->Release(); });
  const std::u16string busy = u"The connection is busy with another operation.";
  enum class From { Callback, Pump };
  enum class Through { Vtable, Dispatch };
  struct Case {
    const char* name;
    From from;
    Through through;
  } cases[] = {
      {"callback, vtable", From::Callback, Through::Vtable},
      {"callback, dispatch", From::Callback, Through::Dispatch},
      {"pump, vtable", From::Pump, Through::Vtable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDispatch* outer = NewMessage(u"outer", pins);
    IDispatch* inner = NewMessage(u"inner");
    _IOutMessage* innerItf = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID__IOutMessage, reinterpret_cast<void**>(&innerItf)), S_OK);
    Keep(innerItf);
    bool done = false;
    std::u16string nested;
    auto nestedCall = [&] {
      if (done || recorder_.texts.empty() || recorder_.texts.back() != "Sending message...") return;
      done = true;
      if (c.through == Through::Dispatch) {
        nested = Call(inner, msg::kSend).description;
        return;
      }
      VARIANT_BOOL sent = VARIANT_TRUE;
      EXPECT_EQ(innerItf->Send(&sent), E_UNEXPECTED);
      BSTR text = info->GetError();
      nested = Text(text);
      SysFreeString(text);
    };
    if (c.from == From::Callback) recorder_.action = [&](const std::string&) { nestedCall(); };
    zel::ScopedHooks hooks(nullptr, c.from == From::Pump ? zel::PumpHook(nestedCall) : nullptr, nullptr);
    Outcome o = Call(outer, msg::kSend);
    recorder_.action = nullptr;
    EXPECT_TRUE(done);
    EXPECT_EQ(nested, busy);
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(Utf8(o.description), "Limit exceeded 79.");
    EXPECT_EQ(o.scode, E_FAIL);
    Call(device_, dev::kDisConnect);
  }
}

TEST_F(OpsTest, OutMessageAndEventObjects) {
  IDispatch* m = NewMessage(u"x");
  EXPECT_EQ(Get(m, msg::kOptions).result.lVal, 0x12);
  EXPECT_EQ(Get(m, msg::kType).result.lVal, 1);
  EXPECT_EQ(Get(m, msg::kMessageType).result.intVal, 1);
  EXPECT_EQ(Get(m, msg::kSuppressClaimCheck).result.intVal, 1);
  Outcome d = Get(m, msg::kDeliverAfter);
  EXPECT_EQ(d.result.vt, VT_DATE);
  EXPECT_EQ(d.result.date, 0.0);
  EXPECT_EQ(Get(m, msg::kTime).result.vt, VT_EMPTY);
  EXPECT_EQ(Get(m, msg::kResponses).result.vt, VT_EMPTY);

  Var real;
  real.vt = VT_R8;
  real.dblVal = 45000.5;
  EXPECT_EQ(Put(m, msg::kDeliverAfter, real).hr, DISP_E_EXCEPTION);
  Var ints;
  ints.vt = VT_ARRAY | VT_I4;
  ints.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  EXPECT_EQ(Put(m, msg::kResponses, ints).hr, DISP_E_EXCEPTION);
  ASSERT_EQ(Put(m, msg::kResponses, Strings({u"a"})).hr, S_OK);
  ASSERT_EQ(Put(m, msg::kResponses, Var()).hr, S_OK);
  EXPECT_EQ(Get(m, msg::kResponses).result.vt, VT_EMPTY);
  // A null recipient list is refused; a null reply list leaves none and the next get makes a new one.
  Var none;
  none.vt = VT_DISPATCH;
  none.pdispVal = nullptr;
  EXPECT_EQ(Put(m, msg::kAddresses, none).hr, DISP_E_EXCEPTION);
  IDispatch* oldReplies = Keep(Child(m, msg::kReplies));
  EXPECT_EQ(Put(m, msg::kReplies, none).hr, S_OK);
  IDispatch* newReplies = Keep(Child(m, msg::kReplies));
  EXPECT_NE(newReplies, oldReplies);
  EXPECT_EQ(Get(newReplies, box::kCount).result.lVal, 0);

  // Out-box Add: a number becomes its text, VT_EMPTY an empty present text, no argument fails.
  EXPECT_EQ(Text(Get(Call(outBox_, box::kAdd, {Var::I4(42)}).result.pdispVal, msg::kText).result.bstrVal), u"42");
  Outcome empty = Call(outBox_, box::kAdd, {Var()});
  EXPECT_EQ(empty.hr, S_OK);
  LONG count = Get(outBox_, box::kCount).result.lVal;
  EXPECT_NE(Call(outBox_, box::kAdd).hr, S_OK);
  EXPECT_EQ(Get(outBox_, box::kCount).result.lVal, count);

  IDispatch* events = Keep(Child(m, msg::kEvents));
  IDispatch* e = Call(events, box::kAdd).result.pdispVal;
  e->AddRef();
  Keep(e);
  EXPECT_EQ(Get(e, ev::kType).result.lVal, 0);
  EXPECT_EQ(Get(e, ev::kTime).result.vt, VT_DATE);
  EXPECT_EQ(Put(e, ev::kTime, real).hr, DISP_E_EXCEPTION);
  IDispatch* r1 = Keep(Child(e, ev::kRecipient));
  IDispatch* r2 = Keep(Child(e, ev::kRecipient));
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(Get(r1, addr::kType).result.lVal, 1);
  Call(events, box::kRemoveAll);
  EXPECT_EQ(Get(events, box::kCount).result.lVal, 0);
  EXPECT_EQ(Get(e, ev::kType).result.lVal, 0);  // the caller's reference keeps it
}

}  // namespace
}  // namespace opstest
