// Protocol engine and session as dialogues over a scripted device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cancel_after.h"
#include "fake_device.h"
#include "tick.h"
#include "far_end.h"
#include "link/zelcallbacks.h"
#include "engine/zelsession.h"
#include "ops/zelstateupdate.h"
#include "ops/zelsubmit.h"

using namespace farend;

namespace {

using zeltest::CancelAfter;

// Keeps both kinds of callback in one list in order of arrival. Protocol events are stored as
// three numbers and progress events as two, so the length of an entry tells them apart. The user
// pointer given at registration must be an Events object, since both callbacks cast it back
// unchecked.
struct Events {
  std::vector<std::vector<int>> seen;
  static void Protocol(int ev, int type, int detail, void* u) { static_cast<Events*>(u)->seen.push_back({ev, type, detail}); }
  static int Progress(int ev, int code, void* u) {
    static_cast<Events*>(u)->seen.push_back({ev, code});
    return 0;
  }
};

// Sign-on goes out under invoke ID 0, so its answer can be built in advance. Other requests take
// their ID from the record, and their answers are built in each test.
const Bytes kSignOnOk = Result(0, 1, Seq(Cat({Int(0, 0), Int(1, 0)})));

// Joins a session to a scripted device and records its events. Tests queue the service's answers
// first and then make the call, because the fake device reads an empty queue as silence instead of
// waiting.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZelSetProtocolProc(&Events::Protocol, &events);
    ZelSetProgressProc(&Events::Progress, &events);
  }
  void TearDown() override {
    // The callbacks hold a pointer to this fixture's events, which end with the fixture, so they
    // must be removed here.
    ZelSetProtocolProc(nullptr, nullptr);
    ZelSetProgressProc(nullptr, nullptr);
  }
  // Signs on as "123" and forgets the sign-on traffic.
  void SignedOn() {
    session.SetUserName("123");
    dev.Queue(kSignOnOk);
    // A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(session.SignOn(), 0);
    // Tests can now count from their own first message: three requests give a sent size of 3,
    // without the sign-on.
    dev.sent.clear();
    events.seen.clear();
  }
  bool Contains(const std::vector<int>& ev) const {
    // Entries must match in length as well as in values, so a two-number pattern never matches a
    // protocol event.
    for (const auto& e : events.seen)
      if (e == ev) return true;
    return false;
  }
  FakeDevice dev;
  // Declared after the device, so it is destroyed before the device it points to.
  cZelSession session{&dev};
  Events events;
};

TEST_F(EngineTest, SignOnSendsTheWorkedExampleBytes) {
  session.SetUserName("123");
  dev.Queue(kSignOnOk);
  EXPECT_EQ(session.SignOn(), 0);
  // The lengths nest. The innermost group holds 28 bytes (0x1C), the sequence around it 41 (0x29)
  // and the whole invoke 49 (0x31). Changing the size of one field therefore changes the length of
  // each group that encloses it.
  Bytes want = {0xA1, 0x31, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x30, 0x29, 0x80, 0x03, '1', '2', '3', 0x83, 0x01,
                0x01, 0x84, 0x01, 0x01, 0xAB, 0x1C, 0x80, 0x05, 'W', 'I', 'N', '3', '2', 0x81, 0x0D};
  for (char c : std::string("UNINITIALIZED")) want.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {0x82, 0x01, 0x02, 0x83, 0x01, 0x16}) want.push_back(b);
  ASSERT_EQ(dev.sent.size(), 1u);
  EXPECT_EQ(dev.sent[0], want);
  EXPECT_EQ(session.LoginResult.Outcome, ZEL_OUTCOME_RESULT);
  EXPECT_TRUE(session.Engine()->IsSignedOn());
  EXPECT_TRUE(Contains({ZEL_EV_REQUEST_SENT, 1, 0}));
  EXPECT_TRUE(Contains({ZEL_EV_RESULT_RECEIVED, 1, 0}));
}

TEST_F(EngineTest, OneWayTagAndPasswordGoIntoTheSignOn) {
  session.SetUserName("55");
  session.SetPassword("pw");
  session.SetUserTag(3);
  dev.Queue(kSignOnOk);
  ASSERT_EQ(session.SignOn(), 0);
  const Bytes& b = dev.sent[0];
  // Ten bytes precede the fields: two for the outer header, three each for invoke ID and
  // operation, and two for the sequence header. The four fields then take 4 + 3 + 3 + 4 = 14
  // bytes, which ends the slice at 24. These offsets hold only while each length fits in one byte.
  Bytes arg(b.begin() + 10, b.begin() + 24);
  // The user tag becomes the tag of the user name field. With 3 it equals the tag of the integer
  // that follows, so only their order separates the two.
  EXPECT_EQ(arg, Enc({Str(3, "55"), Int(3, 1), Int(4, 1), Str(5, "pw")}));
}

// Having no user name is not an error: the link is opened, nothing is written and the login record
// stays untouched.
TEST_F(EngineTest, WithoutUserOnlyConnects) {
  EXPECT_EQ(session.SignOn(), 0);
  EXPECT_EQ(dev.connects, 1);
  EXPECT_TRUE(dev.sent.empty());
  EXPECT_EQ(session.LoginResult.Outcome, ZEL_OUTCOME_NONE);
}

// Only an Error from the service marks the login record as failed. The other rows fail through the
// returned status and leave the outcome at none, so a caller must check the status too. An answer
// that cannot be decoded, or a reject, makes the library send a reject of its own and close the
// link. Silence is an empty answer, for which Queue adds no bytes.
TEST_F(EngineTest, SignOnAnswersAndTheirOutcomes) {
  struct Case {
    const char* name;
    Bytes answer;
    ZelStatus want;
    bool rejectSent;
    uint8_t rejectCode;
    uint32_t outcome;
  } cases[] = {
      {"error", Error(0, Seq(Int(0, 10))), ZEL_LOGIN_FAILED, false, 0, ZEL_OUTCOME_FAILED},
      {"empty result", EmptyResult(0), ZEL_NO_MORE_DATA, true, 2, ZEL_OUTCOME_NONE},
      {"text of 151", Result(0, 1, Seq(Cat({Int(0, 0), Int(1, 0), Str(2, std::string(151, 'x'))}))),
       ZEL_READING_FIELD_LENGTH, true, 2, ZEL_OUTCOME_NONE},
      {"reject", Reject(0, 1), ZEL_LOGIN_FAILED, true, 0, ZEL_OUTCOME_NONE},
      {"silence", {}, ZEL_DEVICE_TIMEOUT, false, 0, ZEL_OUTCOME_NONE},
  };
  for (const auto& c : cases) {
    // A fresh device and session for each row, since some rows close the link.
    FakeDevice d;
    cZelSession s(&d);
    s.SetUserName("123");
    d.Queue(c.answer);
    EXPECT_EQ(s.SignOn(), c.want) << c.name;
    EXPECT_EQ(s.LoginResult.Outcome, c.outcome) << c.name;
    EXPECT_FALSE(s.Engine()->IsSignedOn()) << c.name;
    ASSERT_EQ(d.sent.size(), c.rejectSent ? 2u : 1u) << c.name;
    if (c.rejectSent) {
      // The last byte is the reject code: 2 after an answer that could not be decoded, 0 after a
      // received reject.
      EXPECT_EQ(d.sent[1], (Bytes{0xA4, 0x06, 0x02, 0x01, 0x00, 0x80, 0x01, c.rejectCode})) << c.name;
      EXPECT_EQ(d.State(), ZEL_CLOSED) << c.name;
    }
  }
}

TEST_F(EngineTest, ErrorToSignOnKeepsItsCode) {
  session.SetUserName("123");
  // The error value here is a bare integer, not a sequence with the code in field 0. Both forms
  // must yield the code.
  dev.Queue(Error(0, Node::Integer(7)));
  EXPECT_EQ(session.SignOn(), ZEL_LOGIN_FAILED);
  EXPECT_EQ(session.LoginResult.ErrorCode, 7);
  EXPECT_EQ(session.LoginResult.FailureSource, ZEL_SOURCE_ANSWER);
  EXPECT_EQ(dev.State(), ZEL_CALLING) << "an Error leaves the link up";
}

TEST_F(EngineTest, SetClientNameCutsToFifteenInEngineAndDevice) {
  // The status reports the cut, yet the shortened name is still stored and passed on to the
  // device: 20 letters become the first 15, ending at O.
  EXPECT_EQ(session.Engine()->SetClientName("ABCDEFGHIJKLMNOPQRST"), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_STREQ(session.Engine()->GetClientName(), "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(dev.ClientName(), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(session.Engine()->SetClientName("tolvar3"), 0);
}

cZelSetStateRecord DeleteRecord(const char* id) {
  cZelSetStateRecord r;
  r.SetMsgId(id);
  r.NewState = ZEL_WIRE_DELETED;
  return r;
}

// In the sequence form, field 0 is the code and field 1 the detail, while fields 10 and 11 are
// integer and text parameters, filled in order of arrival. Int(10, 79) followed by Int(10, 5) thus
// puts 79 in the first parameter.
TEST_F(EngineTest, ErrorAnswersDecodeIntoTheRecord) {
  SignedOn();
  struct Case {
    Node value;
    int32_t code, detail;
    uint32_t kind1, kind2;
    std::string text1;
  } cases[] = {
      {Node::Integer(7), 7, 0, ZEL_VALUE_EMPTY, ZEL_VALUE_EMPTY, ""},
      {Seq(Cat({Int(0, 12), Int(1, 3), Str(11, "abc")})), 12, 3, ZEL_VALUE_TEXT, ZEL_VALUE_EMPTY, "abc"},
      {Seq(Int(0, 13)), 13, 0, ZEL_VALUE_EMPTY, ZEL_VALUE_EMPTY, ""},
      {Seq(Cat({Int(0, 13), Int(10, 79), Int(10, 5)})), 13, 0, ZEL_VALUE_INT, ZEL_VALUE_INT, ""},
      // A first parameter of an unknown kind stays empty and the second is still read.
      {Seq(Cat({Int(0, 14), Int(1, 2), Str(15, "zz"), Str(11, "abc")})), 14, 2, ZEL_VALUE_EMPTY, ZEL_VALUE_TEXT, ""},
  };
  for (const auto& c : cases) {
    cZelSetStateRecord r = DeleteRecord("ABC");
    // The record has its invoke ID before it is sent, which lets the matching answer be queued
    // ahead of the call.
    dev.Queue(Error(r.InvokeId, c.value));
    // An Error still completes the exchange, so the status is 0 and only the record's outcome
    // shows the failure.
    EXPECT_EQ(session.Engine()->SendRequest(r), 0);
    EXPECT_EQ(r.Outcome, ZEL_OUTCOME_FAILED);
    EXPECT_EQ(r.FailureSource, ZEL_SOURCE_ANSWER);
    EXPECT_EQ(r.ErrorCode, c.code);
    EXPECT_EQ(r.ErrorDetail, c.detail);
    EXPECT_EQ(r.ErrorParam1.kind, c.kind1);
    EXPECT_EQ(r.ErrorParam2.kind, c.kind2);
    // The kind decides which member of value may be read, so each is looked at only under its own
    // kind.
    if (c.kind1 == ZEL_VALUE_TEXT) {
      EXPECT_STREQ(r.ErrorParam1.value.text, c.text1.c_str());
      EXPECT_EQ(r.ErrorParam1.length, 3u);
    }
    if (c.kind1 == ZEL_VALUE_INT) {
      EXPECT_EQ(r.ErrorParam1.value.integer, 79);
    }
    EXPECT_TRUE(Contains({ZEL_EV_ERROR_RECEIVED, 28, c.code}));
  }
}

TEST_F(EngineTest, WrongAnswersFailTheRequest) {
  SignedOn();
  struct Case {
    const char* name;
    int shift;  // answer under invoke ID + shift
    int kind;   // 0 result of another op, 1 reject, 2 service invoke, 3 result with wrong ID
    ZelStatus want;
    uint32_t source;
  } cases[] = {
      {"other operation", 0, 0, ZEL_WRONG_RESPONSE_TYPE, ZEL_SOURCE_LOCAL},
      {"reject", 0, 1, ZEL_WRONG_RESPONSE_TYPE, ZEL_SOURCE_ANSWER},
      {"service invoke", 0, 2, ZEL_WRONG_RESPONSE_TYPE, ZEL_SOURCE_PEER_OPERATION},
      {"other invoke ID", 1, 3, ZEL_INVOKE_ID_MISMATCH, ZEL_SOURCE_LOCAL},
  };
  for (const auto& c : cases) {
    cZelSetStateRecord r = DeleteRecord("ABC");
    // The sum is computed as an int and cut back to 16 bits, so an ID of 65535 shifted by 1 would
    // wrap to 0.
    auto id = static_cast<uint16_t>(r.InvokeId + c.shift);
    switch (c.kind) {
      case 0: dev.Queue(Result(id, 6, Seq(UInt(0, 0)))); break;
      case 1: dev.Queue(Reject(id, 1)); break;
      case 2: dev.Queue(Invoke(id, 28, {})); break;
      case 3: dev.Queue(Result(id, 28, {})); break;
    }
    // Without this, the failure event of the reject row would also satisfy the check in the
    // service invoke row.
    events.seen.clear();
    EXPECT_EQ(session.Engine()->SendRequest(r), c.want) << c.name;
    EXPECT_EQ(r.Outcome, ZEL_OUTCOME_FAILED) << c.name;
    EXPECT_EQ(r.FailureSource, c.source) << c.name;
    // Even when the source is the service's answer, a reject brings no error code; only an Error
    // does.
    EXPECT_EQ(r.ErrorCode, 0) << c.name;
    if (c.kind == 1 || c.kind == 2) {
      EXPECT_TRUE(Contains({ZEL_EV_FAILED, ZEL_CANNOT_ACCESS_DEVICE})) << c.name;
    }
  }
  // The link is still usable: a plain answer completes the next request.
  cZelSetStateRecord r = DeleteRecord("ABC");
  dev.Queue(Result(r.InvokeId, 28, {}));
  EXPECT_EQ(session.Engine()->SendRequest(r), 0);
  EXPECT_EQ(r.Outcome, ZEL_OUTCOME_RESULT);
}

TEST_F(EngineTest, EmptyResultToSubmitIsNotAnAnsweredRequest) {
  SignedOn();
  cZelMessageEx m;
  cZelAddress a;
  a.SetNumber("777");
  m.Recipients.Add(a.Clone());
  cZelSubmitRecord r(m);
  dev.Queue(EmptyResult(r.InvokeId));
  EXPECT_EQ(session.Engine()->SendRequest(r), ZEL_NO_MORE_DATA);
  EXPECT_EQ(r.Outcome, ZEL_OUTCOME_FAILED);
  // The reject repeats the request's invoke ID. Writing it as a single byte fits IDs up to 127; a
  // larger one would need a longer integer and different lengths.
  EXPECT_EQ(dev.sent.back(), (Bytes{0xA4, 0x06, 0x02, 0x01, static_cast<uint8_t>(r.InvokeId), 0x80, 0x01, 0x02}));
}

TEST_F(EngineTest, ResultEndingAfterItsTimeCountsAsAnswered) {
  SignedOn();
  cZelMessageEx m;
  cZelSubmitRecord r(m);
  // The answer stops after the confirmation number and the time. The per-recipient results may be
  // absent, and the list then stays empty, in the record and in its copy.
  dev.Queue(Result(r.InvokeId, 3, Seq(Cat({Int(0, 1234), UInt(1, 99)}))));
  EXPECT_EQ(session.Engine()->SendRequest(r), 0);
  EXPECT_EQ(r.Outcome, ZEL_OUTCOME_RESULT);
  EXPECT_EQ(r.ConfirmationNumber, 1234);
  EXPECT_EQ(r.SubmitTime, 99u);
  cZelSubmitRecord copy(r);
  EXPECT_EQ(copy.ConfirmationNumber, 1234);
  EXPECT_EQ(copy.Results.GetCount(), 0);
}

// A service that announced a huge answer and sends its rest one byte per half second of virtual time.
class TricklingDevice : public FakeDevice {
 public:
  // Keeps a reference to the clock, so the clock must outlive the device.
  explicit TricklingDevice(zel::VirtualClock& clock) : clock_(clock) {}
  int32_t Read(void* buffer, int32_t length, float seconds) override {
    // Scripted bytes come first, in the normal way. The length test also keeps the trickle below
    // from storing a byte in a buffer of no size.
    if (!input.empty() || length <= 0) return FakeDevice::Read(buffer, length, seconds);
    // Each read gives one byte whatever length was asked for, so 600 seconds of virtual time take
    // 1200 reads.
    clock_.Advance(500);
    static_cast<uint8_t*>(buffer)[0] = 0;
    return 1;
  }

 private:
  zel::VirtualClock& clock_;
};

// The device never falls silent, so a limit that restarted with each byte would never expire. The
// wait must be bounded as a whole. In the cancel row, 20 polls at half a second per read come to
// about 10 seconds, inside the 9 to 11 second window.
TEST(EngineDiscard, AnswerOfAnotherRequestIsDroppedWithinTheAnswerWaitOrUntilCancel) {
  struct Case {
    const char* name;
    int cancelAfter;  // calls of the cancel poll before it asks to cancel; -1 never
    ZelStatus want;
    uint32_t minMs, maxMs;  // virtual time the discarding took
  } cases[] = {
      {"the answer wait runs out", -1, ZEL_DEVICE_TIMEOUT, 600000, 601000},
      {"cancel", 20, ZEL_USER_CANCEL, 9000, 11000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zel::VirtualClock clock(1000, 0);
    // Installed before the device and session exist and removed after both are destroyed, so
    // neither ever runs on the real clock.
    zel::ScopedTickSource use(&clock);
    TricklingDevice d(clock);
    cZelSession s(&d);
    s.SetUserName("123");
    d.Queue(Result(0, 1, Seq(Cat({Int(0, 0), Int(1, 0)}))));
    ASSERT_EQ(s.SignOn(), 0);
    cZelSetStateRecord r = DeleteRecord("A");
    // About 2 GB announced under another invoke ID.
    auto other = static_cast<uint8_t>(r.InvokeId + 1);
    d.Queue({0xA2, 0x83, 0x7F, 0xFF, 0xFF, 0x00, 0x02, 0x01, other, 0x30, 0x83, 0x7F, 0xFF, 0xFE, 0x00, 0x02, 0x01, 28});
    CancelAfter cancel{c.cancelAfter};
    if (c.cancelAfter >= 0) ZelSetCancelProc(&CancelAfter::Proc, &cancel);
    // Taken after sign-on, so the measured time covers only the request under test.
    uint32_t start = clock.Peek();
    EXPECT_EQ(s.Engine()->SendRequest(r), c.want);
    // The callback points at this round's local object and must not outlive it.
    ZelSetCancelProc(nullptr, nullptr);
    EXPECT_GE(clock.Peek() - start, c.minMs);
    EXPECT_LE(clock.Peek() - start, c.maxMs);
    EXPECT_EQ(r.Outcome, ZEL_OUTCOME_FAILED);
    EXPECT_EQ(d.State(), ZEL_CLOSED) << "the next answer could not be found: the link is closed";
    EXPECT_FALSE(s.Engine()->IsSignedOn());
  }
}

TEST_F(EngineTest, ExecuteGoesOnAfterAFailureOutsideTheStopList) {
  SignedOn();
  cZelSetStateRecord a = DeleteRecord("A"), b = DeleteRecord("B"), c = DeleteRecord("C");
  session.QueueRequest(a);
  session.QueueRequest(b);
  session.QueueRequest(c);
  // The three answers form one byte stream, so they are queued in the order the requests run. The
  // mismatched second answer must be consumed to its end, or the third request would start reading
  // in the middle of it.
  dev.Queue(Result(a.InvokeId, 28, {}));
  dev.Queue(Result(static_cast<uint16_t>(b.InvokeId + 100), 28, {}));
  dev.Queue(Result(c.InvokeId, 28, {}));
  // The status is 0 although the second request failed, so callers have to look at the outcome of
  // each item.
  EXPECT_EQ(session.Execute(), 0);
  EXPECT_EQ(dev.sent.size(), 3u);
  EXPECT_EQ(session.QueueItem(1)->Outcome, ZEL_OUTCOME_FAILED);
  EXPECT_EQ(session.QueueItem(2)->Outcome, ZEL_OUTCOME_RESULT);
}

TEST_F(EngineTest, ExecuteStopsWhenTheLinkIsLost) {
  SignedOn();
  cZelSetStateRecord a = DeleteRecord("A"), b = DeleteRecord("B"), c = DeleteRecord("C");
  // The return value is the record's invoke ID, seen as a signed 16-bit number.
  EXPECT_EQ(session.QueueRequest(a), static_cast<int16_t>(a.InvokeId));
  session.QueueRequest(b);
  session.QueueRequest(c);
  dev.Queue(Result(a.InvokeId, 28, {}));
  // Takes effect once the first answer has been read: request A completes, B is sent and loses the
  // link while waiting, and C stays unsent.
  dev.failWhenDry = ZEL_CANNOT_ACCESS_DEVICE;
  EXPECT_EQ(session.Execute(), ZEL_CANNOT_ACCESS_DEVICE);
  EXPECT_EQ(dev.sent.size(), 2u) << "the third request is not sent";
  // Stopping early leaves the queue in place, so finished items can be inspected until Clear.
  // Running an empty queue afterwards simply succeeds.
  EXPECT_EQ(session.QueueItem(0)->InvokeId, a.InvokeId);
  session.Clear();
  EXPECT_EQ(session.QueueCount(), 0);
  EXPECT_EQ(session.Execute(), 0);
}

TEST_F(EngineTest, SignOffIsSentWithoutWaitingForAnAnswer) {
  SignedOn();
  // No answer is queued, so waiting for one would meet only silence. The sign-off is the one
  // message sent, under invoke ID 0, and the disconnect follows.
  EXPECT_EQ(session.SignOff(), 0);
  ASSERT_EQ(dev.sent.size(), 1u);
  EXPECT_EQ(dev.sent[0], Invoke(0, 2, Int(0, 0)));
  EXPECT_EQ(dev.disconnects, 1);
  EXPECT_TRUE(Contains({ZEL_EV_REQUEST_SENT, 2, 0}));
}

// The three records lack different things: the first has a new state but no message ID, the second
// an ID but nothing to change, and the third a type the engine does not know. Refusal happens
// before any byte is written, so the link stays in step.
TEST_F(EngineTest, RequestsWithoutKeyAreRefusedBeforeSending) {
  SignedOn();
  cZelSetStateRecord none;
  none.NewState = ZEL_WIRE_FILED;
  cZelSetStateRecord nothingToChange;
  nothingToChange.SetMsgId("A");
  cZelRecord unknown(77);
  EXPECT_EQ(session.Engine()->SendRequest(none), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(session.Engine()->SendRequest(nothingToChange), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(session.Engine()->SendRequest(unknown), ZEL_UNKNOWN_REQUEST_TYPE);
  EXPECT_EQ(none.FailureSource, ZEL_SOURCE_LOCAL);
  EXPECT_TRUE(dev.sent.empty());
}

}  // namespace
