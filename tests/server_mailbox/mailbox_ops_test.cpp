// The in-box, in-message and profile driven late-bound against the simulated service: what the engine
// asks the service for, and what it makes of the answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "ops_fixture.h"
#include "tick.h"

namespace {

using namespace opstest;
using peer::Field;
using peer::MailMessage;
using peer::Prim;

namespace rootx {
// These ids go straight into the Get, Put and Call helpers, with no name lookup, so each value
// must match the engine's own id for the member. The same number means different members on
// different objects: 4 is Hours on the in-box, the time on an in-message, Add on the profile and
// the value on an entry.
constexpr DISPID kInBox = 7, kProfile = 12;
}
namespace inbox {
constexpr DISPID kItem = 0, kCount = 3, kHours = 4, kTypes = 5, kStates = 6, kAdd = 0x60020009,
                 kRetrieve = 0x6002000C, kWaitForMsgs = 0x6002000D, kUpdateStates = 0x6002000E;
}
namespace inmsg {
constexpr DISPID kText = 0, kType = 3, kTime = 4, kFrom = 5, kMsgID = 8, kState = 10, kResponses = 13,
                 kStateChanged = 14, kDeleteMsg = 0x60020016, kSendReply = 0x60020017,
                 kSetStateNoUpdate = 0x60020018;
}
namespace prof {
constexpr DISPID kItem = 0, kCount = 3, kAdd = 4, kRetrieve = 5, kSecurityCode = 6, kUpdate = 7;
}
namespace entry {
constexpr DISPID kValue = 4, kDirty = 5;
}

constexpr const char* kPin = "5551234";

// Carries the same double as Date but with a plain number's tag, so a test can show that a
// property looks at the variant type and not just at the payload.
Var R8(double d) {
  Var v;
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

Var Date(double d) {
  Var v;
  v.vt = VT_DATE;
  v.date = d;
  return v;
}

// The text goes in as bodies[0], which tests overwrite or extend to get other body kinds and
// responses. The state is the service's number, not a zelState constant: 5 comes back from a
// retrieve as zelStateDeferred.
MailMessage Mail(const std::string& id, const std::string& text, int state = 1) {
  MailMessage m;
  m.msgId = id;
  m.state = state;
  m.from = peer::Address{1, "5550001", ""};
  m.bodies.push_back(peer::TextBody(text));
  return m;
}

// Each test gets an engine root and a simulated service from OpsTest, plus the root's in-box and
// profile. A test acts through the late-bound helpers, then checks both sides: the outcome the
// caller sees, and the requests and mailbox state recorded by sim_.
class MailboxOps : public OpsTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because both children are fetched from root_.
    OpsTest::SetUp();
    inBox_ = Keep(Child(root_, rootx::kInBox));
    profile_ = Keep(Child(root_, rootx::kProfile));
  }
  // The argument SEQ of every request of operation op, in order.
  std::vector<Field> Arguments(int op) {
    // A request without fields still adds an empty Field, so the size of the result is the number
    // of requests sent for op and an empty result means that none was sent. The list covers the
    // whole test so far; back() is the latest request.
    std::vector<Field> out;
    for (const peer::Received& r : sim_.Requests()) {
      if (r.apdu && r.apdu->op == op && !r.apdu->fields.empty()) out.push_back(r.apdu->fields[0]);
      else if (r.apdu && r.apdu->op == op) out.push_back(Field{});
    }
    return out;
  }
  IDispatch* Item(LONG i) { return Keep(Child(inBox_, inbox::kItem, {Var::I4(i)})); }
  // The reference in the Outcome ends with this function, so the AddRef gives the returned pointer
  // one of its own, which callers hand to Keep. The checks are EXPECT because gtest's ASSERT
  // macros need a function returning void; after a failure the pointer may be null.
  static IDispatch* Child(IDispatch* d, DISPID id, std::vector<Var> args = {}) {
    Outcome o = Get(d, id, std::move(args));
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.result.vt, VT_DISPATCH);
    IDispatch* c = o.result.pdispVal;
    if (c) c->AddRef();
    return c;
  }
  // The message is made by the in-box's Add, so it is an item of the collection and takes part in
  // UpdateStates without ever having been retrieved. A null msgId leaves the id unset, which the
  // update refusal test relies on.
  IDispatch* NewInMessage(const OLECHAR* msgId) {
    Outcome o = Call(inBox_, inbox::kAdd);
    EXPECT_EQ(o.hr, S_OK);
    IDispatch* m = Keep(o.result.pdispVal);
    m->AddRef();
    if (msgId) {
      EXPECT_EQ(Put(m, inmsg::kMsgID, Var::Str(msgId)).hr, S_OK);
    }
    return m;
  }
  LONG Count(IDispatch* d) { return Get(d, inbox::kCount).result.lVal; }
  std::u16string TextOf(IDispatch* d, DISPID id) { return Text(Get(d, id).result.bstrVal); }

  IDispatch* inBox_ = nullptr;
  IDispatch* profile_ = nullptr;
  // A test's virtual time. The service's threads may still read it after the test body, until TearDown
  // stops them, so it lives as long as the fixture.
  zel::VirtualClock clock_{1000};
};

TEST_F(MailboxOps, InMessageStateAndValueRules) {
  IDispatch* m = NewInMessage(nullptr);
  // A new message already has state 0, so this put changes nothing and leaves the flag alone.
  EXPECT_EQ(Put(m, inmsg::kState, Var::I4(0)).hr, S_OK);
  EXPECT_EQ(Get(m, inmsg::kStateChanged).result.boolVal, VARIANT_FALSE) << "same state is no change";
  // This call moves the state without raising the flag, while the ordinary put of Filed below
  // raises it. UpdateStates sends only flagged items, so the difference decides what reaches the
  // service.
  EXPECT_EQ(Call(m, inmsg::kSetStateNoUpdate, {Var::I4(zelStateHeld)}).hr, S_OK);
  EXPECT_EQ(Get(m, inmsg::kStateChanged).result.boolVal, VARIANT_FALSE);
  EXPECT_EQ(Get(m, inmsg::kState).result.lVal, zelStateHeld);
  EXPECT_EQ(Put(m, inmsg::kState, Var::I4(zelStateFiled)).hr, S_OK);
  EXPECT_EQ(Get(m, inmsg::kStateChanged).result.boolVal, VARIANT_TRUE);

  // When a member itself fails, the late-bound call returns DISP_E_EXCEPTION and the member's own
  // code is in scode, with its text in description. Tests that look only at scode are checking
  // that inner code.
  Outcome r8 = Put(m, inmsg::kTime, R8(46000.5));
  EXPECT_EQ(r8.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r8.scode, E_INVALIDARG);
  // The fraction .5 is noon and is exact in binary, so the value read back can be compared for
  // equality.
  EXPECT_EQ(Put(m, inmsg::kTime, Date(46000.5)).hr, S_OK);
  Outcome time = Get(m, inmsg::kTime);
  EXPECT_EQ(time.result.vt, VT_DATE);
  EXPECT_EQ(time.result.date, 46000.5);

  // Responses takes an array of strings. A single string is refused, and an empty variant clears
  // the list, after which it reads back as VT_EMPTY and not as an empty array.
  EXPECT_EQ(Put(m, inmsg::kResponses, Var::Str(u"Yes")).scode, E_INVALIDARG);
  EXPECT_EQ(Put(m, inmsg::kResponses, Strings({u"Yes", u"No"})).hr, S_OK);
  EXPECT_EQ(StringsOf(Get(m, inmsg::kResponses).result), (std::vector<std::u16string>{u"Yes", u"No"}));
  EXPECT_EQ(Put(m, inmsg::kResponses, Var()).hr, S_OK);
  EXPECT_EQ(Get(m, inmsg::kResponses).result.vt, VT_EMPTY);

  Outcome reply = Call(m, inmsg::kSendReply, {Var::I4(1)});
  EXPECT_EQ(reply.scode, E_UNEXPECTED) << "replies go through a pager unit";
  EXPECT_EQ(reply.description, u"Not a PMU message.");
}

// The checks run in stages: argument types before anything else, then the connection, then the
// values of the filter, and only then the request. Each stage is seen through Connected() and the
// list of retrieve requests.
TEST_F(MailboxOps, RetrieveArgumentsAreCheckedBeforeAnyRequest) {
  // The string is refused for its type, although its text reads as a number, and no connection is
  // made for it.
  Outcome text = Call(inBox_, inbox::kRetrieve, {Var::Str(u"24")});
  EXPECT_EQ(text.scode, E_INVALIDARG);
  EXPECT_TRUE(Arguments(peer::kOpRetrieve).empty());
  EXPECT_FALSE(Connected());

  // No Hours yet: refused after the connection step, which stays up.
  Outcome none = Call(inBox_, inbox::kRetrieve);
  EXPECT_EQ(none.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(none.description, u"Hours must be greater than 0.");
  EXPECT_TRUE(Connected());
  // A filter without any bit set is refused too.
  struct Refusal {
    // Each row leaves just one of the two values at zero, so the description shows which of them
    // was refused.
    LONG types, states;
    const char16_t* text;
  } refusals[] = {{1, 0, u"States must be set."}, {0, 7, u"Types must be set."}};
  for (const Refusal& r : refusals) {
    Outcome o = Call(inBox_, inbox::kRetrieve, {Var::I4(24), Var::I4(r.types), Var::I4(r.states)});
    EXPECT_EQ(o.scode, E_FAIL);
    EXPECT_EQ(o.description, r.text);
  }
  EXPECT_TRUE(Arguments(peer::kOpRetrieve).empty());

  // Short integers are accepted as well as long ones. The arguments of the call also become the
  // in-box's Hours, Types and States, and a retrieve from an empty mailbox still answers true.
  Outcome i2 = Call(inBox_, inbox::kRetrieve, {Var::I2(24), Var::I2(2), Var::I2(zelStateDeleted)});
  EXPECT_EQ(i2.hr, S_OK);
  EXPECT_EQ(i2.result.boolVal, VARIANT_TRUE);
  EXPECT_EQ(Get(inBox_, inbox::kHours).result.lVal, 24);
  EXPECT_EQ(Get(inBox_, inbox::kTypes).result.lVal, 2);
  EXPECT_EQ(Get(inBox_, inbox::kStates).result.lVal, zelStateDeleted);
}

// States 7 set bits 0, 2 and 3 of the mask (0x0D), and 31 adds bits 4 and 5 (0x3D). Deferred has
// bit 4 to itself here, although a state update sends it with the same number as Held. Types 1 and
// 2 choose bits 17 and 19, and 3 chooses both. In the row with types 4 and zelStatePmu both fields
// are absent, not sent as zero.
TEST_F(MailboxOps, RetrieveRequestCarriesTheFilter) {
  struct Case {
    LONG hours;
    LONG types, states;
    std::optional<uint32_t> stateMask;  // none: field absent
    std::optional<uint32_t> kinds;      // none: every kind
  } cases[] = {
      {24, 1, 7, 0x0D, 1u << 17},
      {2, 3, 31, 0x3D, (1u << 17) | (1u << 19)},
      {1, 2, zelStateDeferred, 0x10, 1u << 19},
      {5, 4, zelStatePmu, std::nullopt, std::nullopt},
      {1000000, 1, 7, 0x0D, 1u << 17},  // back before 1970: no lower limit
  };
  for (const Case& c : cases) {
    // The engine reads its clock somewhere between the two readings, so the lower time limit is
    // checked as a range. For 2 hours it must lie from before - 7200 to after - 7200.
    uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    ASSERT_EQ(Call(inBox_, inbox::kRetrieve, {Var::I4(c.hours), Var::I4(c.types), Var::I4(c.states)}).hr, S_OK);
    uint32_t after = static_cast<uint32_t>(std::time(nullptr));
    Field q = Arguments(peer::kOpRetrieve).back();
    SCOPED_TRACE(c.hours);
    const Field* since = q.Find(Prim(1));
    // The product needs 64 bits: 1000000 hours are 3600000000 seconds, more than a signed 32-bit
    // integer holds. That is also more than the seconds since 1970, so this row takes the branch
    // where the field must be absent.
    const int64_t back = int64_t{c.hours} * 3600;
    if (back > before) {
      EXPECT_EQ(since, nullptr);
    } else {
      ASSERT_NE(since, nullptr);
      EXPECT_GE(since->AsUInt(), before - back);
      EXPECT_LE(since->AsUInt(), after - back);
    }
    const Field* mask = q.Find(Prim(3));
    EXPECT_EQ(mask ? std::optional<uint32_t>(mask->AsBits()) : std::nullopt, c.stateMask);
    const Field* kinds = q.Find(Prim(6));
    EXPECT_EQ(kinds ? std::optional<uint32_t>(kinds->AsBits()) : std::nullopt, c.kinds);
  }
}

TEST_F(MailboxOps, ReceivedMessagesAreReadWholeAndOddOnesDoNotCostTheRest) {
  const std::string big(20000, 'x');
  sim_.PutMessage(kPin, Mail("B1", big));
  MailMessage odd = Mail("B2", "odd sender");
  odd.from = peer::Address{1, "55=1", ""};  // a two-way PIN with a non-digit
  sim_.PutMessage(kPin, odd);
  MailMessage other = Mail("B3", "other kind");
  other.bodies[0].kind = 0x11;
  sim_.PutMessage(kPin, other);
  MailMessage unknown = Mail("B4", "unknown kind");
  unknown.from = peer::Address{5, "x-y", ""};
  sim_.PutMessage(kPin, unknown);
  MailMessage deferred = Mail("B5", "deferred", 5);
  // A response longer than a 16-bit count.
  deferred.bodies.push_back(peer::TextBody(std::string(40000, 'r'), 1));
  deferred.bodies.push_back(peer::Body{0x11, 1, 0, {'z'}});  // passed over
  // Stands behind the body that is passed over, to show that reading goes on after it. Bodies made
  // with a second argument of 1 become the responses, while the plain text "deferred" does not
  // appear among them.
  deferred.bodies.push_back(peer::TextBody("Two", 1));
  sim_.PutMessage(kPin, deferred);

  Outcome o = Call(inBox_, inbox::kRetrieve, {Var::I4(24), Var::I4(3), Var::I4(31)});
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  // Five messages were put in. B3, whose only body has kind 0x11, is left out without ending the
  // retrieve, so the items are B1, B2, B4 and B5, and B4 is item 3.
  ASSERT_EQ(Count(inBox_), 4);
  IDispatch* first = Item(1);
  EXPECT_EQ(TextOf(first, inmsg::kText), std::u16string(big.begin(), big.end()));
  EXPECT_EQ(Get(first, inmsg::kResponses).result.vt, VT_EMPTY);

  // Both senders are kept as they came: the malformed PIN keeps its type, and address type 5 is
  // reported as unknown with its text intact.
  struct Sender {
    LONG item;
    std::u16string id, pin;
    LONG type;
  } senders[] = {{2, u"B2", u"55=1", zelAddr2WayPin}, {3, u"B4", u"x-y", zelAddrUnknown}};
  for (const Sender& s : senders) {
    IDispatch* m = Item(s.item);
    EXPECT_EQ(TextOf(m, inmsg::kMsgID), s.id);
    IDispatch* from = Keep(Child(m, inmsg::kFrom));
    EXPECT_EQ(TextOf(from, addr::kPin), s.pin);
    EXPECT_EQ(Get(from, addr::kType).result.lVal, s.type);
  }

  IDispatch* last = Item(4);
  EXPECT_EQ(Get(last, inmsg::kState).result.lVal, zelStateDeferred);
  // Filling in a state from the service does not count as a change, so a freshly retrieved item is
  // not sent by UpdateStates.
  EXPECT_EQ(Get(last, inmsg::kStateChanged).result.boolVal, VARIANT_FALSE);
  EXPECT_EQ(StringsOf(Get(last, inmsg::kResponses).result),
            (std::vector<std::u16string>{std::u16string(40000, u'r'), u"Two"}));

  // Put back to Deferred after a change, the update sends the Held value.
  EXPECT_EQ(Put(last, inmsg::kState, Var::I4(zelStateNew)).hr, S_OK);
  // The flag records that a change was made, not that the state differs from the retrieved one.
  // Going to New and back still leaves this item flagged, and it is the only one of the four that
  // the update counts.
  EXPECT_EQ(Put(last, inmsg::kState, Var::I4(zelStateDeferred)).hr, S_OK);
  EXPECT_EQ(Get(inBox_, inbox::kUpdateStates).result.lVal, 1);
  EXPECT_EQ(Arguments(peer::kOpSetState).back().Find(Prim(1))->AsInt(), 4);
}

// The batch sends one request per flagged item, in the order of the in-box, so sent[i] belongs to
// cases[i]. Held and Deferred both go out as 4, which means the difference between them does not
// reach the service.
TEST_F(MailboxOps, StateUpdatesSendTheWireStateAndRefuseWhatCannotBeSent) {
  struct Case {
    LONG state;
    int32_t wire;
  } cases[] = {{zelStateNew, 1}, {zelStateFiled, 3}, {zelStateHeld, 4}, {zelStateDeferred, 4},
               {zelStateDeleted, 6}};
  for (const Case& c : cases) {
    std::string id = "S" + std::to_string(c.state);
    sim_.PutMessage(kPin, Mail(id, "t"));
    // The item is built from its id alone; the service finds the message by that id, with no
    // retrieve before. The temporary string lasts until the call has returned, which is as long as
    // the pointer is needed.
    IDispatch* m = NewInMessage(std::u16string(id.begin(), id.end()).c_str());
    EXPECT_EQ(Put(m, inmsg::kState, Var::I4(c.state)).hr, S_OK);
  }
  Outcome batch = Get(inBox_, inbox::kUpdateStates);
  ASSERT_EQ(batch.hr, S_OK) << Utf8(batch.description);
  EXPECT_EQ(batch.result.lVal, 5);
  std::vector<Field> sent = Arguments(peer::kOpSetState);
  ASSERT_EQ(sent.size(), 5u);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].Find(Prim(1))->AsInt(), cases[i].wire) << i;
  // A successful update leaves the flags: the next batch sends the same items again.
  EXPECT_EQ(Get(inBox_, inbox::kUpdateStates).result.lVal, 5);

  struct Refusal {
    const OLECHAR* msgId;
    LONG state;
    const char16_t* text;
  } refusals[] = {{nullptr, zelStateFiled, u"MsgID not supplied."},
                  {u"S1", -1, u"Invalid message state."},
                  {u"S1", zelStatePmu, u"Illegal argument value"}};
  for (const Refusal& r : refusals) {
    // Clears out the flagged items of earlier steps, so that the batch holds only the item under
    // test.
    Call(inBox_, 0x6002000B);  // RemoveAll
    IDispatch* m = NewInMessage(r.msgId);
    // The put accepts even -1 and an item without an id. The check comes only in UpdateStates,
    // which is why the refusal is expected there.
    EXPECT_EQ(Put(m, inmsg::kState, Var::I4(r.state)).hr, S_OK);
    Outcome o = Get(inBox_, inbox::kUpdateStates);
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.description, r.text);
  }
}

TEST_F(MailboxOps, DeleteSendsDeletedAndFailsOnARefusal) {
  sim_.PutMessage(kPin, Mail("D1", "t"));
  IDispatch* m = NewInMessage(u"D1");
  Outcome done = Call(m, inmsg::kDeleteMsg);
  ASSERT_EQ(done.hr, S_OK) << Utf8(done.description);
  EXPECT_EQ(done.result.boolVal, VARIANT_TRUE);
  EXPECT_EQ(Arguments(peer::kOpSetState).back().Find(Prim(1))->AsInt(), 6);
  // Deleting is a state change and not a removal: the message is still in the simulated mailbox,
  // now with state 6.
  EXPECT_EQ(sim_.Mailbox(kPin)[0].state, 6);
  EXPECT_FALSE(Connected()) << "the delete brought the link up and takes it down";

  // No message D9 exists in the mailbox, so this refusal is the service's answer and not a check
  // made beforehand by the engine.
  IDispatch* missing = NewInMessage(u"D9");
  Outcome refused = Call(missing, inmsg::kDeleteMsg);
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(refused.scode, E_FAIL);
  EXPECT_EQ(refused.description, u"Message ID not found.");
  EXPECT_TRUE(Connected()) << "a failure leaves the link up";
}

TEST_F(MailboxOps, WaitAfterMessagesWaitsTheShortInterval) {
  sim_.PutMessage(kPin, Mail("W1", "one"));
  sim_.PutMessage(kPin, Mail("W2", "two"));
  Outcome first = Get(inBox_, inbox::kWaitForMsgs);
  ASSERT_EQ(first.hr, S_OK) << Utf8(first.description);
  EXPECT_EQ(first.result.lVal, 2);
  EXPECT_TRUE(Connected()) << "messages came: the link stays up";
  // The message is there before the second wait starts, so that wait also returns at once and the
  // test needs no virtual time.
  sim_.PutMessage(kPin, Mail("W3", "three"));
  EXPECT_EQ(Get(inBox_, inbox::kWaitForMsgs).result.lVal, 1);
  std::vector<Field> waits = Arguments(peer::kOpWait);
  ASSERT_EQ(waits.size(), 2u);
  // The first wait brought messages, so the second asks for 15, the short interval.
  EXPECT_EQ(waits[1].Find(Prim(0))->AsInt(), 15);
  // Two items from the first wait and one from the second: a wait adds to the in-box and does not
  // replace its contents.
  EXPECT_EQ(Count(inBox_), 3);
}

TEST_F(MailboxOps, WaitWithoutMessagesTakesDownTheClientsLink) {
  zel::ScopedTickSource virtualTime(&clock_);
  // The client opens the link itself here, so the check at the end shows that a wait without
  // messages closes even a link it did not open.
  ASSERT_EQ(Call(device_, dev::kConnect).hr, S_OK);
  // The service holds the wait; once it does, its hold runs out in virtual time.
  std::atomic<bool> done{false};
  // The wait below blocks this thread, so a second one has to move the clock. It advances only
  // after the service has the request: time that passed before the hold began would not count
  // towards it. Its own pauses are in real time, since virtual time stands still until Advance.
  std::thread expire([&] {
    while (!done) {
      if (!Arguments(peer::kOpWait).empty()) {
        clock_.Advance(100 * 1000);  // past the 90-second hold
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Outcome o = Get(inBox_, inbox::kWaitForMsgs);
  // Must be set before the join. If the call fails before any wait reaches the service, the thread
  // would otherwise poll for ever.
  done = true;
  expire.join();
  ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
  EXPECT_EQ(o.result.lVal, 0);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(Count(inBox_), 0);
}

// In-box and profile operations started from a progress callback while a send holds the connection
// are refused before they reach the service, and the send goes on unharmed.
TEST_F(MailboxOps, ReentrantInBoxAndProfileOperationsAreRefused) {
  sim_.PutMessage(kPin, Mail("R1", "t"));
  IDispatch* m = NewInMessage(u"R1");
  // Gives the nested UpdateStates something to send, so that an empty request list proves a
  // refusal and not just a lack of work.
  ASSERT_EQ(Put(m, inmsg::kState, Var::I4(zelStateFiled)).hr, S_OK);
  struct Case {
    const char* name;
    IDispatch* target;
    DISPID member;
    bool get;
    std::vector<Var> args;
  } cases[] = {
      {"Retrieve", inBox_, inbox::kRetrieve, false, {Var::I4(24), Var::I4(1), Var::I4(7)}},
      {"WaitForMsgs", inBox_, inbox::kWaitForMsgs, true, {}},
      {"UpdateStates", inBox_, inbox::kUpdateStates, true, {}},
      {"DeleteMsg", m, inmsg::kDeleteMsg, false, {}},
      {"profile Retrieve", profile_, prof::kRetrieve, false, {}},
      {"profile Update", profile_, prof::kUpdate, false, {}},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDispatch* outer = NewMessage(u"outer");
    std::optional<Outcome> nested;
    // Runs inside the outer Send, from its progress callback. The text picks the moment when the
    // send holds the connection, and the test of nested keeps a later callback from starting the
    // operation again.
    recorder_.action = [&](const std::string& text) {
      if (nested || text != "Sending message...") return;
      nested = c.get ? Get(c.target, c.member, c.args) : Call(c.target, c.member, c.args);
    };
    Outcome o = Call(outer, msg::kSend);
    // The action refers to nested, which goes away at the end of this round, so it must not stay
    // installed.
    recorder_.action = nullptr;
    ASSERT_EQ(o.hr, S_OK) << Utf8(o.description);
    // The refused inner call must not disturb the outer send: it still gets its message number,
    // and exactly one more page reaches the service in each round.
    EXPECT_GE(Get(outer, msg::kMsgNumber).result.intVal, 1001);
    EXPECT_EQ(sim_.SentPages().size(), ++sent);
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->hr, DISP_E_EXCEPTION);
    EXPECT_EQ(nested->description, u"The connection is busy with another operation.");
  }
  for (int op : {peer::kOpRetrieve, peer::kOpWait, peer::kOpSetState, peer::kOpProfile})
    EXPECT_TRUE(Arguments(op).empty()) << op;
  // Nothing is left holding the connection.
  EXPECT_EQ(Get(inBox_, inbox::kUpdateStates).result.lVal, 1);
  // State 3 is Filed, so neither refused operation altered the item: it kept its flag through the
  // refused update, and the refused delete did not turn its state into Deleted.
  EXPECT_EQ(sim_.Mailbox(kPin)[0].state, 3);
}

TEST_F(MailboxOps, DeviceTypesWithoutTheOperationAreRefused) {
  // A null target stands for the in-message m. The error for an unknown type depends on the
  // operation: the wait and the delete give E_FAIL, while the profile update gives E_INVALIDARG
  // with a text of its own.
  struct Case {
    LONG type;
    IDispatch* target;
    DISPID member;
    bool get;
    HRESULT scode;
    const char16_t* text;
  } cases[] = {
      {zelDevicePmu, nullptr, inmsg::kDeleteMsg, false, E_NOTIMPL, u"Failure to delete messages"},
      {zelDeviceModem, inBox_, inbox::kWaitForMsgs, true, E_NOTIMPL, u"Failed."},
      {0, inBox_, inbox::kWaitForMsgs, true, E_FAIL, u"Invalid device type."},
      {7, nullptr, inmsg::kDeleteMsg, false, E_FAIL, u"Invalid device type."},
      {zelDevicePmu, profile_, prof::kRetrieve, false, E_NOTIMPL, u"Failed."},
      {zelDevicePmu, profile_, prof::kUpdate, false, E_NOTIMPL, u"Failed."},
      {6, profile_, prof::kUpdate, false, E_INVALIDARG, u"Unknown communication device type."},
  };
  IDispatch* m = NewInMessage(u"X1");
  for (const Case& c : cases) {
    // The device takes any number as its type, even 0, 6 and 7; the refusal comes when an
    // operation is started.
    ASSERT_EQ(Put(device_, dev::kType, Var::I4(c.type)).hr, S_OK);
    IDispatch* target = c.target ? c.target : m;
    Outcome o = c.get ? Get(target, c.member) : Call(target, c.member);
    EXPECT_EQ(o.scode, c.scode) << c.type << " " << c.member;
    EXPECT_EQ(o.description, c.text) << c.type << " " << c.member;
  }
  EXPECT_TRUE(Arguments(peer::kOpSetState).empty());
}

// The parameter numbers and value tags of the last profile update sent.
std::vector<std::pair<int32_t, uint8_t>> UpdatedFields(const std::vector<Field>& profileArgs) {
  // Walks down the nested fields one level at a time, and each step passes a null on. A request
  // that lacks any level therefore gives an empty list, the same as an update without fields.
  std::vector<std::pair<int32_t, uint8_t>> out;
  const Field* set = profileArgs.empty() ? nullptr : profileArgs.back().Find(peer::Cons(30));
  const Field* list = set ? set->Find(peer::kSeqTag) : nullptr;
  const Field* group = list ? list->Find(peer::Cons(0)) : nullptr;
  const Field* fields = group ? group->Find(peer::kSeqTag) : nullptr;
  for (size_t i = 0; fields && i < fields->children.size(); ++i) {
    const Field& f = fields->children[i];
    const Field* pid = f.Find(Prim(1));
    uint8_t tag = 0;
    // The parameter number is told from the value by its address and not by its tag, so a value
    // with any tag is reported. A missing number shows as -1.
    for (const Field& v : f.children)
      if (&v != pid) tag = v.tag;
    out.emplace_back(pid ? pid->AsInt() : -1, tag);
  }
  return out;
}

TEST_F(MailboxOps, ProfileUpdateSendsOnlyChangedEntriesOfTheFirstGroup) {
  // Nothing changed: the update goes out without fields.
  Outcome empty = Call(profile_, prof::kUpdate);
  ASSERT_EQ(empty.hr, S_OK) << Utf8(empty.description);
  EXPECT_EQ(Arguments(peer::kOpProfile).size(), 1u);
  EXPECT_TRUE(UpdatedFields(Arguments(peer::kOpProfile)).empty());

  IDispatch* plain = Keep(Call(profile_, prof::kAdd, {Var::I4(1), Var::I4(40), Var::I4(7)}).result.pdispVal);
  plain->AddRef();
  // Adding an entry with a value does not mark it as changed. Only a later put of the value does,
  // as the loop below checks.
  EXPECT_EQ(Get(plain, entry::kDirty).result.boolVal, VARIANT_FALSE);
  struct Added {
    LONG group, paramId;
    Var value;
  } added[] = {{2, 41, Var::I4(1)}, {1, 42, R8(1.5)}, {1, 43, Var::Bool(true)}, {1, 44, Var::I2(-3)}};
  for (const Added& a : added) {
    Outcome o = Call(profile_, prof::kAdd, {Var::I4(a.group), Var::I4(a.paramId), Var::I4(0)});
    IDispatch* e = Keep(o.result.pdispVal);
    e->AddRef();
    EXPECT_EQ(Put(e, entry::kValue, a.value).hr, S_OK);
    EXPECT_EQ(Get(e, entry::kDirty).result.boolVal, VARIANT_TRUE);
  }
  // Reading a code that is not there gives a string variant with a null pointer and not an empty
  // variant.
  EXPECT_EQ(Get(profile_, prof::kSecurityCode).result.vt, VT_BSTR);
  EXPECT_EQ(Get(profile_, prof::kSecurityCode).result.bstrVal, nullptr) << "no entry yet";
  EXPECT_EQ(Put(profile_, prof::kSecurityCode, Var::Str(u"4321")).hr, S_OK);
  // One unchanged entry, four changed ones, and the entry that setting the security code created.
  // It is parameter 62 in the update below.
  EXPECT_EQ(Get(profile_, prof::kCount).result.lVal, 6);

  ASSERT_EQ(Call(profile_, prof::kUpdate).hr, S_OK);
  // Group 2, the real number and the unchanged entry stay behind.
  EXPECT_EQ(UpdatedFields(Arguments(peer::kOpProfile)),
            (std::vector<std::pair<int32_t, uint8_t>>{{43, Prim(10)}, {44, Prim(11)}, {62, Prim(13)}}));
  EXPECT_EQ(sim_.SecurityCode(kPin).value_or(""), "4321");

  // Retrieve empties the profile first, even when it fails.
  IDispatch* fresh = Keep(Child(root_, rootx::kProfile));
  // The root hands out the same profile object each time, so the pointers can be compared.
  EXPECT_EQ(fresh, profile_);
  Outcome wrong = Call(profile_, prof::kRetrieve);
  EXPECT_EQ(wrong.description, u"Login failed") << "the service now wants the new code";
  EXPECT_EQ(Get(profile_, prof::kCount).result.lVal, 0);
  // A code entry that holds no text is not a security code.
  Call(profile_, prof::kAdd, {Var::I4(1), Var::I4(62), Var::I4(5)});
  EXPECT_EQ(Get(profile_, prof::kSecurityCode).scode, E_UNEXPECTED);
}

}  // namespace
