// Request encodings and answer decodings of the operations, as dialogues over a scripted device.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_device.h"
#include "far_end.h"
#include "open_files.h"
#include "link/zelcallbacks.h"
#include "ops/zeldelivery.h"
#include "ops/zelprofile.h"
#include "ops/zelretrieve.h"
#include "engine/zelsession.h"
#include "ops/zelstateupdate.h"
#include "ops/zelsubmit.h"

using namespace farend;

namespace {

// Collects the progress events in order. The callback slots take plain functions, so these are
// static and find their object through the user pointer.
struct Seen {
  std::vector<std::vector<int>> list, proto;
  static void List(int ev, int item, int count, void* u) { static_cast<Seen*>(u)->list.push_back({ev, item, count}); }
  static void Proto(int ev, int type, int detail, void* u) { static_cast<Seen*>(u)->proto.push_back({ev, type, detail}); }
};

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.SetUserName("123");
    // The answer is queued before the request goes out, because SignOn sends and reads in one call
    // and nothing else feeds the device.
    dev.Queue(Result(0, 1, Seq(Cat({Int(0, 0), Int(1, 0)}))));
    ASSERT_EQ(session.SignOn(), 0);
    // Drops the sign-on request, so that the first entry in sent is the test's own request.
    dev.sent.clear();
    // Registered only after the sign-on, so none of its events end up in seen.
    ZelSetListProgressProc(&Seen::List, &seen);
    ZelSetProtocolProc(&Seen::Proto, &seen);
  }
  void TearDown() override {
    // The slots point into this fixture and would dangle once it is destroyed.
    ZelSetListProgressProc(nullptr, nullptr);
    ZelSetProtocolProc(nullptr, nullptr);
  }
  // The argument of the first Invoke sent since the queue was cleared, and its operation code.
  Bytes Argument(uint8_t* op = nullptr) const {
    const Bytes& b = dev.sent.front();
    // Skips the tag, then the length. A length byte below 0x80 stands alone; otherwise its low
    // seven bits plus one more bytes follow, so 0x81 takes 3 bytes in all. With a short length and
    // a one-byte invoke ID, i moves from 1 to 2 to 5, the operation is at 7 and the argument
    // starts at 8.
    size_t i = 1;
    i += b[i] < 0x80 ? 1 : 1 + (b[i] & 0x7F) + 1;
    i += 2 + b[i + 1];  // invoke ID
    if (op) *op = b[i + 2];
    return Bytes(b.begin() + static_cast<long>(i + 3), b.end());
  }
  // Sends the record with a Result of fields queued as its answer.
  ZelStatus Exchange(cZelRecord& r, uint8_t op, const Fields& fields) {
    // The answer carries the record's own invoke ID, which was fixed when the record was built, so
    // it can be matched to the request.
    dev.Queue(Result(r.InvokeId, op, fields));
    return session.Engine()->SendRequest(r);
  }
  FakeDevice dev;
  // Declared after dev and therefore destroyed before it, so the session never outlives its
  // device.
  cZelSession session{&dev};
  Seen seen;
};

cZelAddress Addr(const char* number, int32_t kind = ZEL_ADDR_2WAY_PIN) {
  cZelAddress a(kind);
  a.SetNumber(number);
  return a;
}

TEST_F(CodecTest, RequestArguments) {
  struct Case {
    const char* name;
    // A function rather than a finished record, because the rows build different record classes.
    std::function<std::unique_ptr<cZelRecord>()> make;
    uint8_t op;
    Fields arg;
  } cases[] = {
      {"delete by ID",
       [] {
         auto r = std::make_unique<cZelSetStateRecord>();
         r->SetMsgId("ABC");
         r->NewState = ZEL_WIRE_DELETED;
         return r;
       },
       28, Seq(Cat({Str(0, "ABC"), Int(1, 6)}))},
      {"state by number",
       [] {
         auto r = std::make_unique<cZelSetStateRecord>();
         // With a number instead of a text ID, field 10 is sent in place of field 0.
         r->MsgNumber = 17;
         r->NewState = ZEL_WIRE_FILED;
         return r;
       },
       28, Seq(Cat({Int(10, 17), Int(1, 3)}))},
      {"status of one recipient",
       [] {
         auto r = std::make_unique<cZelStatusRecord>();
         r->MsgNumber = 1234;
         r->SetRecipient("7");
         return r;
       },
       29, Seq(Cat({Int(0, 1234), Str(1, "7")}))},
      {"retrieve by time, state and kind",
       [] {
         auto r = std::make_unique<cZelRetrieveRecord>();
         r->Since = 1000;
         // Travels as a bit string: the first data byte says that 7 bits are unused, and mask bit
         // 0 is the top bit, so 0x1 becomes 07 80.
         r->StateMask = 0x1;
         // Both kinds share one bit string. Its third data byte, 0x50, sets bits 17 and 19, and
         // the leading 4 says that the last four bits are unused.
         r->AddBodyKind(ZEL_BODY_TEXT);
         r->AddBodyKind(ZEL_BODY_BINARY);
         return r;
       },
       6, Seq(Cat({UInt(1, 1000), Verbatim({0x83, 0x02, 0x07, 0x80}), Verbatim({0x86, 0x04, 0x04, 0x00, 0x00, 0x50})}))},
      {"retrieve with defaults", [] { return std::make_unique<cZelRetrieveRecord>(); }, 6, {}},
      {"wait",
       [] {
         auto r = std::make_unique<cZelWaitRecord>();
         r->SetWaitTime(90);
         return r;
       },
       40, Seq(Int(0, 90))},
      {"get profile",
       [] {
         auto r = std::make_unique<cZelGetProfileRecord>();
         r->SetSubscriberId("1234");
         r->AddFieldRequest(62);
         return r;
       },
       9, Seq(Cat({Str(0, "Vorlan"), Ctx(31, Cat({Str(0, "1234"), Seq(Ctx(0, Seq(Int(1, 62))))}))}))},
      {"get profile of a subscriber address",
       [] {
         auto r = std::make_unique<cZelGetProfileRecord>();
         // The number is packed two digits to a byte, so "12" is the single byte 0x12.
         r->Subscriber = new cZelAddress(Addr("12"));
         r->FieldMask = 0x1;
         return r;
       },
       9, Seq(Cat({Str(0, "Vorlan"), Ctx(31, Cat({Verbatim({0x81, 0x02, 0x07, 0x80}), Ctx(2, Cat({Int(0, 1), Verbatim({0x8A, 0x01, 0x12})}))}))}))},
      {"set profile",
       [] {
         auto r = std::make_unique<cZelSetProfileRecord>();
         r->AddStringField(62, "xy");
         return r;
       },
       9, Seq(Cat({Str(0, "Vorlan"), Ctx(30, Seq(Ctx(0, Seq(Seq(Cat({Int(1, 62), Str(13, "xy")}))))))}))},
  };
  for (const auto& c : cases) {
    auto r = c.make();
    dev.sent.clear();
    // An Error answer ends the exchange without any decoding of results, so one answer serves all
    // operations; SendRequest still returns 0 for it.
    dev.Queue(Error(r->InvokeId, Seq(Int(0, 1))));
    EXPECT_EQ(session.Engine()->SendRequest(*r), 0) << c.name;
    ASSERT_FALSE(dev.sent.empty()) << c.name;
    uint8_t op = 0;
    EXPECT_EQ(Argument(&op), Enc(c.arg)) << c.name;
    EXPECT_EQ(op, c.op) << c.name;
    // Nothing left of this answer may be taken as the answer to the next row.
    dev.input.clear();
  }
}

TEST_F(CodecTest, ProfileFieldGroupsShareElements) {
  cZelObjArray fields(1, 10);
  cZelProfileField a, b, c;
  // Arguments are group, parameter and index. The first two fields agree in group and index, so
  // they share one element; the third needs its own.
  a.Set(1, 5, 0);
  b.Set(1, 6, 0);
  c.Set(3, 7, 2);
  // The array deletes its items, so it gets clones rather than the objects on the stack.
  fields.Add(a.Clone());
  fields.Add(b.Clone());
  fields.Add(c.Clone());
  cZelGetProfileRecord r;
  r.Requested.Assign(fields);
  dev.Queue(Result(r.InvokeId, 9, {}));
  session.Engine()->SendRequest(r);
  // The element's tag is the group minus one: group 1 gives [0] and group 3 gives [2]. Index 2 is
  // sent as a bit string with its second bit set, 06 40.
  Fields list = Seq(Cat({Ctx(0, Seq(Cat({Int(1, 5), Int(1, 6)}))), Ctx(2, Cat({Verbatim({0x80, 0x02, 0x06, 0x40}), Seq(Int(1, 7))}))}));
  EXPECT_EQ(Argument(), Enc(Seq(Cat({Str(0, "Vorlan"), Ctx(31, list)}))));
  cZelProfileField bad;
  // Group 3 needs an index, so 0 is refused; group 5 is refused even with a valid one.
  EXPECT_EQ(bad.Set(3, 7, 0), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(bad.Set(5, 7, 1), ZEL_ILLEGAL_ARGUMENT_VALUE);
}

TEST_F(CodecTest, SubmitMessageFields) {
  struct Case {
    const char* name;
    std::function<void(cZelMessageEx&)> fill;
    // Holds just what the row adds, since fields left at their defaults are not sent.
    Fields fields;  // the message SEQ's contents after the recipient list
  } cases[] = {
      {"defaults send no options", [](cZelMessageEx&) {}, {}},
      {"priority 0 alone", [](cZelMessageEx& m) { m.Priority = 0; }, Ctx(20, Int(0, 0))},
      {"empty reply ID is sent, empty sender ID is not",
       [](cZelMessageEx& m) {
         m.SetReplyMsgId("");
         m.SetSenderId("");
       },
       Str(14, "")},
      {"extra text needs an extra number",
       [](cZelMessageEx& m) {
         m.SetExtraText("text");
         // A negative number counts as absent, and then the text is held back too.
         m.SetExtraNumber(-5);
       },
       {}},
      {"from and claim check",
       [](cZelMessageEx& m) {
         // This kind is not the default, so it goes out as field 0 with value 12; a two-way PIN is
         // sent without a kind.
         m.SetFrom(Addr("42", ZEL_ADDR_1WAY_PIN));
         m.SuppressClaimCheck = 1;
       },
       Cat({Ctx(22, Cat({Int(0, 12), Verbatim({0x8A, 0x01, 0x42})})), Int(25, 1)})},
  };
  for (const auto& c : cases) {
    cZelMessageEx m;
    c.fill(m);
    cZelSubmitRecord r(m);
    dev.Queue(Result(r.InvokeId, 3, Seq(Int(0, 1))));
    seen.list.clear();
    dev.sent.clear();
    EXPECT_EQ(session.Engine()->SendRequest(r), 0) << c.name;
    // The empty sequence is the recipient list, which is sent even when the message has no
    // recipients.
    EXPECT_EQ(Argument(), Enc(Seq(Seq(Cat({Seq(), c.fields}))))) << c.name;
    EXPECT_EQ(seen.list, (std::vector<std::vector<int>>{{13, 1, 1}})) << c.name;
  }
}

TEST_F(CodecTest, PerAddressSubmitResults) {
  cZelMessageEx m;
  m.Recipients.Add(Addr("12").Clone());
  cZelSubmitRecord r(m);
  // The first entry has no kind field and is read as a packed number; the second names kind 8 and
  // carries its address as text in field 11.
  Fields results = Cat({Seq(Cat({Seq(Node::Bcd(10, "12")), Int(1, 0)})),
                        Seq(Cat({Seq(Cat({Int(0, 8), Str(11, "a@b")})), Int(1, 5)}))});
  EXPECT_EQ(Exchange(r, 3, Seq(Cat({Int(0, 1234), UInt(1, 99), Ctx(10, results)}))), 0);
  EXPECT_EQ(r.ConfirmationNumber, 1234);
  // The message had one recipient, so the number of results follows the answer and not the
  // request.
  ASSERT_EQ(r.Results.GetCount(), 2);
  auto* first = static_cast<const cZelSubmitResult*>(r.Results.GetAt(0));
  auto* second = static_cast<const cZelSubmitResult*>(r.Results.GetAt(1));
  EXPECT_STREQ(first->Address.Number, "12");
  EXPECT_EQ(first->Code, 0);
  EXPECT_EQ(second->Address.Kind, ZEL_ADDR_SMTP);
  EXPECT_STREQ(second->Address.Number, "a@b");
  EXPECT_EQ(second->Code, 5);

  // The entry ends after its address. That makes the whole answer malformed, so the record fails
  // and a Reject, first byte 0xA4, is sent back.
  cZelSubmitRecord missingCode(m);
  dev.sent.clear();
  EXPECT_EQ(Exchange(missingCode, 3, Seq(Cat({Int(0, 1), Ctx(10, Seq(Seq(Node::Bcd(10, "12"))))}))),
            ZEL_NO_MORE_DATA);
  EXPECT_EQ(missingCode.Outcome, ZEL_OUTCOME_FAILED);
  EXPECT_EQ(dev.sent.back()[0], 0xA4) << "an entry without its code is refused";
}

TEST_F(CodecTest, AddressAndBodyEncodings) {
  cZelMessageEx m;
  m.Recipients.Add(Addr("123").Clone());
  // A numeric address is sent as an integer in field 12, so the hex text "0x10" becomes 16.
  m.Recipients.Add(Addr("0x10", ZEL_ADDR_NUMERIC).Clone());
  cZelAddress withUsage = Addr("a@b", ZEL_ADDR_SMTP);
  withUsage.SetUsageCode("cc");
  m.Recipients.Add(withUsage.Clone());
  m.Recipients.Add(new cZelAddress);  // no number: stays an empty entry
  auto* text = new cZelBody(ZEL_BODY_TEXT, 0);
  // Length -1 takes the text up to its terminator.
  text->WriteText("hi", -1, 0);
  // The list owns its items, so the body is handed over and must not be deleted here.
  m.Bodies.Add(text);
  auto* binary = new cZelBody(ZEL_BODY_BINARY, 1);
  binary->Attributes = 5;
  binary->Write("\x01\x02", 2, 0);
  m.Bodies.Add(binary);
  cZelSubmitRecord r(m);
  dev.Queue(Result(r.InvokeId, 3, Seq()));
  session.Engine()->SendRequest(r);
  // An odd number of digits is filled up with F: "123" becomes 12 3F. The last recipient has no
  // number and stays as an empty sequence, so the positions in the list are kept.
  Fields recipients = Seq(Cat({Seq(Verbatim({0x8A, 0x02, 0x12, 0x3F})), Seq(Cat({Int(0, 5), Int(12, 16)})),
                              Seq(Cat({Int(0, 8), Str(11, "a@b"), Str(3, "cc")})), Seq()}));
  // The text body goes without a kind, while the binary one names 0x14 first and then its further
  // fields.
  Fields bodies = Seq(Cat({Seq(Str(9, "hi")), Seq(Cat({Int(0, 0x14), Int(1, 1), UInt(3, 5), Verbatim({0x89, 0x02, 0x01, 0x02})}))}));
  EXPECT_EQ(Argument(), Enc(Seq(Cat({Seq(recipients), bodies}))));
}

// Builds one message as the far end would send it: a header with ID and state, then the bodies.
// The bodies element is left out altogether when there are none, rather than sent empty.
Node Message(const std::string& id, const Fields& header = {}, const Fields& bodies = {}) {
  return Seq(Cat({Ctx(0, Cat({Str(0, id), Int(1, 1), header})), bodies.empty() ? Fields{} : Fields{Ctx(1, bodies)}}));
}

TEST_F(CodecTest, RetrieveAnswers) {
  cZelRetrieveRecord r;
  // The first message carries a negative extra number, which is read as 0 below. The second gives
  // priority 0 explicitly, which must not be replaced by the default 1.
  Fields two = Seq(Cat({UInt(0, 2), Ctx(1, Cat({Message("A", Ctx(23, Int(0, -3))), Message("B", Cat({Int(9, 0), Str(15, "A")}))}))}));
  EXPECT_EQ(Exchange(r, 6, two), 0);
  ASSERT_EQ(r.GetCount(), 2);
  cZelMessageEx* a = r.GetMessage(0);
  // Kind, priority and sensitivity are not in the header, so all three read as their default, 1.
  EXPECT_EQ(a->Kind, 1u);
  EXPECT_EQ(a->Priority, 1u);
  EXPECT_EQ(a->Sensitivity, 1u);
  EXPECT_EQ(a->ExtraNumber, 0);
  EXPECT_EQ(r.GetMessage(1)->Priority, 0u);
  EXPECT_STREQ(r.GetMessage(1)->ReplyMsgId, "A");
  EXPECT_EQ(seen.list, (std::vector<std::vector<int>>{{14, 1, 2}, {14, 2, 2}}));
  int nines = 0;
  for (const auto& p : seen.proto) nines += p[0] == 9 && p[1] == 6;
  // One such event for the whole answer, however many messages it holds.
  EXPECT_EQ(nines, 1);

  cZelRetrieveRecord none;
  seen.list.clear();
  EXPECT_EQ(Exchange(none, 6, Seq(UInt(0, 0))), 0);
  EXPECT_EQ(none.GetCount(), 0);
  // An empty answer still reports progress once, as item 0 of 0.
  EXPECT_EQ(seen.list, (std::vector<std::vector<int>>{{14, 0, 0}}));

  cZelWaitRecord w;
  EXPECT_EQ(Exchange(w, 40, Seq(Cat({UInt(0, 1), Ctx(1, Message("W"))}))), 0);
  EXPECT_STREQ(w.Inner->GetMessage(0)->MsgId, "W");
  // The messages of a wait are decoded by its inner retrieve record, so the closing event names
  // operation 6 and not 40.
  EXPECT_EQ(seen.proto.back(), (std::vector<int>{9, 6, 0}));

  cZelRetrieveRecord addressed;
  // Two nested addresses with a plain field between them: if the first were read too far or not
  // far enough, field 15 would be lost.
  Fields header = Cat({Ctx(2, Verbatim({0x8A, 0x01, 0x12})), Str(15, "R"), Ctx(16, Cat({Int(0, 3), Str(11, "a@b")}))});
  EXPECT_EQ(Exchange(addressed, 6, Seq(Cat({UInt(0, 1), Ctx(1, Message("C", header))}))), 0);
  ASSERT_EQ(addressed.GetCount(), 1);
  const cZelMessageEx* c = addressed.GetMessage(0);
  ASSERT_NE(c->From, nullptr);
  EXPECT_STREQ(c->From->Number, "12");
  EXPECT_STREQ(c->ReplyMsgId, "R") << "the fields after [2] are read in place";
  ASSERT_NE(c->Address16, nullptr);
  EXPECT_EQ(c->Address16->Kind, 3);
  EXPECT_STREQ(c->Address16->Number, "a@b");
}

TEST_F(CodecTest, EmptyOrUnreadableAddressFieldsKeepTheMessage) {
  struct Case {
    const char* name;
    Fields header;
    const char* replyId;  // [15], read after [2]
    uint32_t msgNumber;   // [22], read after [16]
  } cases[] = {
      {"empty From", Cat({Ctx(2), Str(15, "R")}), "R", 0},
      {"empty [16]", Cat({Ctx(16), Int(22, 9)}), nullptr, 9},
      {"[16] longer than the header", Cat({Str(15, "R"), Verbatim({0xB0, 0x7F}), Int(22, 9)}), "R", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cZelRetrieveRecord r;
    dev.sent.clear();
    // The bodies come after the damaged header, so reading them shows that the decoder found the
    // header's end again.
    Fields bodies = Seq(Str(9, "hi"));
    ASSERT_EQ(Exchange(r, 6, Seq(Cat({UInt(0, 1), Ctx(1, Message("A", c.header, bodies))}))), 0);
    ASSERT_EQ(r.GetCount(), 1);
    const cZelMessageEx* m = r.GetMessage(0);
    EXPECT_EQ(m->From, nullptr);
    EXPECT_EQ(m->Address16, nullptr);
    // EXPECT_STREQ accepts two null pointers as equal, which covers the row without a reply ID.
    EXPECT_STREQ(m->ReplyMsgId, c.replyId);
    // In the last row field 16 claims 127 bytes and swallows field 22 behind it, so the number
    // stays 0.
    EXPECT_EQ(m->MsgNumber, c.msgNumber);
    ASSERT_EQ(m->Bodies.GetCount(), 1) << "the bodies after the header are read";
    EXPECT_EQ(dev.sent.size(), 1u) << "the request only, no Reject";
    EXPECT_EQ(dev.disconnects, 0);
  }
}

TEST_F(CodecTest, BodyKindIsTextOnlyWhenTheKindFieldIsAbsent) {
  struct Case {
    const char* name;
    Fields body;
    uint32_t kind;
  } cases[] = {
      {"no kind before the text", Str(9, "x"), ZEL_BODY_TEXT},
      {"explicit kind 0", Cat({Int(0, 0), Str(9, "x")}), 0},
      {"empty body", {}, 0},
      {"binary", Cat({Int(0, 0x14), Str(9, "x")}), ZEL_BODY_BINARY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cZelRetrieveRecord r;
    ASSERT_EQ(Exchange(r, 6, Seq(Cat({UInt(0, 1), Ctx(1, Message("A", {}, Seq(c.body)))}))), 0);
    ASSERT_EQ(r.GetCount(), 1);
    ASSERT_EQ(r.GetMessage(0)->Bodies.GetCount(), 1);
    // An explicit 0 and a body without any fields both stay 0. Only text that arrives with no kind
    // before it makes the body a text body.
    EXPECT_EQ(static_cast<const cZelBody*>(r.GetMessage(0)->Bodies.GetAt(0))->Kind, c.kind);
  }
}

TEST_F(CodecTest, MalformedMessagesFailTheAnswer) {
  struct Case {
    const char* name;
    Fields fields;
    ZelStatus want;
  } cases[] = {
      {"ID longer than 100", Seq(Cat({UInt(0, 1), Ctx(1, Message(std::string(101, 'x')))})), ZEL_READING_FIELD_LENGTH},
      {"no state", Seq(Cat({UInt(0, 1), Ctx(1, Seq(Ctx(0, Str(0, "A"))))})), ZEL_NO_MORE_DATA},
      {"count without list", Seq(UInt(0, 1)), ZEL_NO_MORE_DATA},
      {"body longer than the packet",
       Seq(Cat({UInt(0, 1), Ctx(1, Message("A", {}, Seq(Verbatim({0x89, 0x83, 0xFF, 0x7F, 'x'}))))})), ZEL_READING_FIELD_LENGTH},
  };
  for (const auto& c : cases) {
    // Each row gets its own device and session, because a rejected answer ends the connection and
    // the next row could not use it.
    FakeDevice d;
    cZelSession s(&d);
    s.SetUserName("123");
    d.Queue(Result(0, 1, Seq(Cat({Int(0, 0), Int(1, 0)}))));
    ASSERT_EQ(s.SignOn(), 0);
    cZelRetrieveRecord r;
    d.Queue(Result(r.InvokeId, 6, c.fields));
    EXPECT_EQ(s.Engine()->SendRequest(r), c.want) << c.name;
    EXPECT_EQ(r.Outcome, ZEL_OUTCOME_FAILED) << c.name;
    EXPECT_EQ(d.sent.back()[0], 0xA4) << c.name << ": a Reject goes out";
  }
}

// Counts and lengths that do not fit 16 bits end the answer with a status, never with fewer entries
// taken as the whole; unless the answer was rejected, the session then reads the next answer whole.
TEST_F(CodecTest, CountsAndLengthsBeyondSixteenBits) {
  const Node recipient = Seq(Ctx(0, Verbatim({0x8A, 0x01, 0x11})));
  Fields recipients;
  // Running up to and including the limit gives 32768 entries, one more than the list can hold.
  for (int i = 0; i <= ZEL_ARRAY_MAX; ++i) recipients.push_back(recipient);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<cZelRecord>()> make;
    uint8_t op;
    Fields fields;
    ZelStatus want;
    // For too many recipients the first 32767 remain in the record although the call fails; a
    // refused message count leaves none.
    int16_t kept;  // list entries the record holds afterwards
    bool rejected;
  } cases[] = {
      {"32768 recipients", [] {
         auto r = std::make_unique<cZelStatusRecord>();
         r->MsgNumber = 5;
         return std::unique_ptr<cZelRecord>(std::move(r));
       },
       29, Seq(Seq(recipients)), ZEL_ILLEGAL_ARGUMENT_VALUE, ZEL_ARRAY_MAX, false},
      {"ID of 65539 bytes, 3 in 16 bits", [] { return std::unique_ptr<cZelRecord>(new cZelRetrieveRecord); }, 6,
       Seq(Cat({UInt(0, 1), Ctx(1, Message(std::string(65539, 'x')))})), ZEL_READING_FIELD_LENGTH, 0, true},
      {"count 32768, one beyond the answer list", [] { return std::unique_ptr<cZelRecord>(new cZelRetrieveRecord); },
       6, Seq(Cat({UInt(0, 32768), Ctx(1, Message("A"))})), ZEL_BAD_FIELD_VALUE, 0, false},
      {"count 40000, negative in 16 bits", [] { return std::unique_ptr<cZelRecord>(new cZelRetrieveRecord); }, 6,
       Seq(Cat({UInt(0, 40000), Ctx(1, Message("A"))})), ZEL_BAD_FIELD_VALUE, 0, false},
      {"count 65537, 1 in 16 bits", [] { return std::unique_ptr<cZelRecord>(new cZelRetrieveRecord); }, 6,
       Seq(Cat({UInt(0, 65537), Ctx(1, Cat({Message("A"), Message("B")}))})), ZEL_BAD_FIELD_VALUE, 0, false},
      {"wait answer of 65535, -1 in 16 bits", [] { return std::unique_ptr<cZelRecord>(new cZelWaitRecord); }, 40,
       Seq(Cat({UInt(0, 65535), Ctx(1, Message("A"))})), ZEL_BAD_FIELD_VALUE, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice d;
    cZelSession s(&d);
    s.SetUserName("123");
    d.Queue(Result(0, 1, Seq(Cat({Int(0, 0), Int(1, 0)}))));
    ASSERT_EQ(s.SignOn(), 0);
    std::unique_ptr<cZelRecord> r = c.make();
    d.Queue(Result(r->InvokeId, c.op, c.fields));
    EXPECT_EQ(s.Engine()->SendRequest(*r), c.want);
    EXPECT_EQ(r->Outcome, c.want < 0 ? ZEL_OUTCOME_FAILED : ZEL_OUTCOME_RESULT);
    // The count is read through a different method for each record class, so the class is found at
    // run time.
    if (auto* status = dynamic_cast<cZelStatusRecord*>(r.get())) {
      EXPECT_EQ(status->GetRecipientCount(), c.kept);
    }
    if (auto* retrieve = dynamic_cast<cZelRetrieveRecord*>(r.get())) {
      EXPECT_EQ(retrieve->GetCount(), c.kept);
    }
    if (auto* wait = dynamic_cast<cZelWaitRecord*>(r.get())) {
      EXPECT_EQ(wait->Inner->GetCount(), c.kept);
    }
    if (c.rejected) {
      // A malformed answer is rejected and ends the connection.
      EXPECT_EQ(d.sent.back()[0], 0xA4);
      EXPECT_EQ(d.disconnects, 1);
      continue;
    }
    EXPECT_EQ(d.disconnects, 0);
    // A second exchange on the same session succeeds only if the rest of the failed answer was
    // consumed; leftover bytes would be read as the start of this one.
    cZelRetrieveRecord next;
    d.Queue(Result(next.InvokeId, 6, Seq(Cat({UInt(0, 1), Ctx(1, Message("N"))}))));
    ASSERT_EQ(s.Engine()->SendRequest(next), 0);
    ASSERT_EQ(next.GetCount(), 1);
    EXPECT_STREQ(next.GetMessage(0)->MsgId, "N");
  }
}

TEST_F(CodecTest, BodyThatStopsArrivingEndsTheAnswerAndLeavesNoFile) {
  cZelRetrieveRecord r;
  Bytes whole = Result(r.InvokeId, 6, Seq(Cat({UInt(0, 1), Ctx(1, Message("A", {}, Seq(Str(9, std::string(3000, 'z')))))})));
  // The lengths inside still promise the full 3000 characters, so the decoder keeps asking for
  // bytes until the device has none left.
  whole.resize(whole.size() - 300);  // the rest never comes
  dev.Queue(whole);
  EXPECT_LT(session.Engine()->SendRequest(r), 0);
  EXPECT_EQ(r.Outcome, ZEL_OUTCOME_FAILED);
  // Checked while the record still exists: the half-read body must give up its file when the
  // answer fails, not only when the record is destroyed.
  EXPECT_EQ(zeltest::OpenUnlinkedBodyFiles(), 0);
}

TEST_F(CodecTest, StatusAnswers) {
  cZelStatusRecord r;
  r.MsgNumber = 5;
  EXPECT_EQ(Exchange(r, 29, Seq(Seq())), 0);
  EXPECT_EQ(r.GetRecipientCount(), 0);
  EXPECT_EQ(seen.proto.back(), (std::vector<int>{9, 29, 0}));

  // The three recipients cover no list, an empty list and a filled one; the first two must both
  // count as zero events.
  Fields rec1 = Seq(Ctx(0, Verbatim({0x8A, 0x01, 0x11})));                   // no events list
  Fields rec2 = Seq(Cat({Ctx(0, Verbatim({0x8A, 0x01, 0x22})), Seq()}));    // empty events list
  // An event may carry a whole message as its reply, read by the same rules as a retrieved one.
  Fields ev = Seq(Cat({Int(0, 3), UInt(2, 77), Message("R", {}, Seq(Str(9, "ok")))}));
  Fields rec3 = Seq(Cat({Ctx(0, Verbatim({0x8A, 0x01, 0x33})), Seq(Cat({Seq(Cat({Int(0, 0), UInt(2, 70)})), ev}))}));
  EXPECT_EQ(Exchange(r, 29, Seq(Seq(Cat({rec1, rec2, rec3})))), 0);
  ASSERT_EQ(r.GetRecipientCount(), 3) << "decoding again keeps only the new answer";
  EXPECT_EQ(r.GetEventCount(0), 0);
  EXPECT_EQ(r.GetEventCount(1), 0);
  ASSERT_EQ(r.GetEventCount(2), 2);
  // The first event has no reply, which gives null rather than an empty message.
  EXPECT_EQ(r.GetEventReply(2, 0), nullptr);
  EXPECT_EQ(r.GetEventTime(2, 1), 77u);
  ASSERT_NE(r.GetEventReply(2, 1), nullptr);
  EXPECT_STREQ(r.GetEventReply(2, 1)->MsgId, "R");
  EXPECT_STREQ(r.GetRecipientAddress(2)->Number, "33");
  // An event index past the end gives -1 and does not read beyond the list.
  EXPECT_EQ(r.GetEventType(2, 9), -1);

  cZelStatusRecord zero;
  // A status request must name a message, and the number here is still 0.
  EXPECT_EQ(session.Engine()->SendRequest(zero), ZEL_ILLEGAL_ARGUMENT_VALUE);
}

// An answer that fails without a Reject is still read to its end: the next answer is read whole.
TEST_F(CodecTest, AnswerFailedWithoutARejectIsReadToItsEnd) {
  struct Case {
    const char* name;
    bool error;   // an Error APDU, else a Result
    Node answer;  // the result fields or the error value
  } cases[] = {
      {"event reply that is no message",
       false, Seq(Seq(Seq(Cat({Ctx(0, Verbatim({0x8A, 0x01, 0x11})),
                              Seq(Seq(Cat({Int(0, 3), UInt(2, 77), Str(5, std::string(300, 'r'))})))}))))},
      {"error value of another kind", true, Str(4, std::string(300, 'e'))},
  };
  // Both rows use the fixture's one session, so the second also depends on the first having left
  // nothing unread.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cZelStatusRecord r;
    r.MsgNumber = 5;
    dev.sent.clear();
    // The 300 characters sit where another type is expected, so they have to be skipped by length
    // rather than decoded.
    dev.Queue(c.error ? Error(r.InvokeId, c.answer) : Result(r.InvokeId, 29, c.answer));
    EXPECT_EQ(session.Engine()->SendRequest(r), ZEL_BAD_FIELD_TYPE);
    EXPECT_EQ(dev.sent.size(), 1u) << "no Reject";
    cZelRetrieveRecord next;
    ASSERT_EQ(Exchange(next, 6, Seq(Cat({UInt(0, 1), Ctx(1, Message("N"))}))), 0);
    ASSERT_EQ(next.GetCount(), 1);
    EXPECT_STREQ(next.GetMessage(0)->MsgId, "N");
  }
}

TEST_F(CodecTest, ProfileAnswers) {
  cZelGetProfileRecord r;
  // Parameter 62 has 300 characters, of which 255 are kept. Parameter 7 has a value of length 0
  // and is not stored, so parameter 8 moves up to position 1.
  Fields fields = Cat({Seq(Cat({Int(0, 62), Str(13, std::string(300, 'c'))})), Seq(Cat({Int(0, 7), Verbatim({0x8B, 0x00})})),
                      Seq(Cat({Int(0, 8), Verbatim({0x8A, 0x01, 0x05})})), Seq(Cat({Int(0, 9), UInt(14, 4000000000u)}))});
  // Tag [3] stands for group 4, and the index, 2, is given once for all the fields inside.
  Fields indexed = Ctx(3, Cat({Int(0, 2), Seq(Seq(Cat({Int(0, 4), Int(11, -2)})))}));
  Fields answer = Seq(Cat({Str(0, "Vorlan"), Ctx(31, Seq(Cat({Ctx(0, fields), indexed})))}));
  EXPECT_EQ(Exchange(r, 9, answer), 0);
  ASSERT_EQ(r.GetAnswerCount(), 4) << "the empty value is not stored";
  EXPECT_EQ(std::string(r.GetFieldString(0)), std::string(255, 'c'));
  EXPECT_EQ(r.GetFieldParamId(1), 8);
  // The byte on the wire is 5; a boolean that is not zero reads as 1.
  EXPECT_EQ(r.GetFieldBool(1), 1);
  EXPECT_EQ(r.GetFieldKind(2), static_cast<uint32_t>(ZEL_VALUE_INT8));
  EXPECT_EQ(r.GetFieldGroup(3), 4);
  EXPECT_EQ(r.GetFieldIndex(3), 2);
  EXPECT_EQ(r.GetFieldInt(3), -2);
  // A position past the end reports the empty kind.
  EXPECT_EQ(r.GetFieldKind(9), static_cast<uint32_t>(ZEL_VALUE_EMPTY));

  cZelGetProfileRecord empty;
  empty.AddAnswerInt(1, 3, 3, 0);
  EXPECT_EQ(Exchange(empty, 9, {}), 0) << "an answer without data counts as answered";
  // The entry added beforehand is still there, so an answer without data does not clear the list.
  EXPECT_EQ(empty.GetAnswerCount(), 1);

  cZelSetProfileRecord set;
  set.AddBoolField(10, 255);
  EXPECT_EQ(Exchange(set, 9, answer), 0) << "a set answer is read without a get record";
  // Both profile requests use operation 9 on the wire, but the closing event of a set shows 30.
  EXPECT_EQ(seen.proto.back(), (std::vector<int>{9, 30, 0}));
}

TEST_F(CodecTest, EmptyProfileValuesAreSkippedAndTheNextFieldRead) {
  // These tags carry an address and a body, nested values that can be present and yet contain
  // nothing.
  for (unsigned tag : {17u, 19u}) {
    SCOPED_TRACE(tag);
    cZelGetProfileRecord r;
    Fields fields = Cat({Seq(Cat({Int(0, 20), Ctx(tag)})), Seq(Cat({Int(0, 21), Int(11, 5)}))});
    EXPECT_EQ(Exchange(r, 9, Seq(Cat({Str(0, "Vorlan"), Ctx(31, Seq(Ctx(0, fields)))}))), 0);
    // Only parameter 21 is stored, which also shows that the empty element was stepped over
    // exactly.
    ASSERT_EQ(r.GetAnswerCount(), 1);
    EXPECT_EQ(r.GetFieldParamId(0), 21);
    EXPECT_EQ(r.GetFieldInt(0), 5);
    EXPECT_EQ(dev.disconnects, 0);
  }
}

TEST_F(CodecTest, ProfileAddressAndBodyValues) {
  cZelSetProfileRecord set;
  // Adds a field holding a ready-made part, null included. The field goes into the record's list,
  // which owns it from then on.
  auto nested = [&set](int32_t paramId, uint32_t kind, cZelObject* part) {
    auto* f = new cZelProfileField;
    f->Set(1, paramId, 0);
    f->Kind = kind;
    if (kind == ZEL_VALUE_ADDRESS) f->Value.address = static_cast<cZelAddress*>(part);
    if (kind == ZEL_VALUE_BODY) f->Value.body = static_cast<cZelBody*>(part);
    set.Fields.Add(f);
  };
  auto* body = new cZelBody;
  body->WriteText("hi", -1, 0);
  nested(20, ZEL_VALUE_ADDRESS, new cZelAddress(Addr("12")));
  nested(21, ZEL_VALUE_BODY, body);
  nested(22, ZEL_VALUE_ADDRESS, nullptr);
  dev.Queue(Error(set.InvokeId, Seq(Int(0, 1))));
  EXPECT_EQ(session.Engine()->SendRequest(set), 0);
  Fields values = Cat({Seq(Cat({Int(1, 20), Ctx(17, Verbatim({0x8A, 0x01, 0x12}))})), Seq(Cat({Int(1, 21), Ctx(19, Str(9, "hi"))})),
                      Seq(Int(1, 22))});
  EXPECT_EQ(Argument(), Enc(Seq(Cat({Str(0, "Vorlan"), Ctx(30, Seq(Ctx(0, Seq(values))))}))))
      << "an absent part leaves only the parameter number";

  dev.sent.clear();
  cZelAddress unset;
  // Joins the three fields that are already in the record, so one bad field holds back the whole
  // request.
  nested(23, ZEL_VALUE_ADDRESS, unset.Clone());
  dev.Queue(Error(set.InvokeId, Seq(Int(0, 1))));
  EXPECT_EQ(session.Engine()->SendRequest(set), ZEL_NOT_INITIALIZED) << "an address without a number is not sent";
  EXPECT_TRUE(dev.sent.empty());
  // The refused request never read the queued Error, which would otherwise be taken as the answer
  // to the next exchange.
  dev.input.clear();

  cZelGetProfileRecord get;
  Fields answer = Seq(Cat({Str(0, "Vorlan"),
                          Ctx(31, Seq(Ctx(0, Cat({Seq(Cat({Int(0, 20), Ctx(17, Verbatim({0x8A, 0x01, 0x12}))})),
                                                  Seq(Cat({Int(0, 21), Ctx(19, Str(9, "hi"))}))}))))}));
  EXPECT_EQ(Exchange(get, 9, answer), 0);
  ASSERT_EQ(get.GetAnswerCount(), 2);
  auto* a = static_cast<const cZelProfileField*>(get.Answers.GetAt(0));
  auto* b = static_cast<const cZelProfileField*>(get.Answers.GetAt(1));
  ASSERT_NE(a->GetAddress(), nullptr);
  EXPECT_STREQ(a->GetAddress()->Number, "12");
  EXPECT_EQ(a->ParamID, 20);
  ASSERT_NE(b->GetBody(), nullptr);
  EXPECT_EQ(b->GetBody()->Size, 2);
  // The text is compared by length, so nothing depends on a terminator in the buffer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetBody()->Buffer), 2), "hi");
}

}  // namespace
