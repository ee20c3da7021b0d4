// Every service operation of the library against the simulated service.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "open_files.h"
#include "link/zelcallbacks.h"
#include "ops/zeldelivery.h"
#include "ops/zelprofile.h"
#include "ops/zelretrieve.h"
#include "ops/zelstateupdate.h"
#include "ops/zelsubmit.h"

namespace {

// The address is a local object, so the list receives a heap clone that outlives this function.
void AddAddress(cZelObjArray& list, const char* number, int32_t kind = ZEL_ADDR_2WAY_PIN) {
  cZelAddress a(kind);
  a.SetNumber(number);
  list.Add(a.Clone());
}

// Writes text into a new body in pieces, as callers of large bodies do.
cZelBody* TextBody(const std::string& text, uint32_t role = 0) {
  auto* b = new cZelBody(ZEL_BODY_TEXT, role);
  // The hold lets later pieces be appended once the body has spilled to a file; without it the
  // second piece would fail. A text of 40000 characters goes in as ten pieces at offsets 0, 4000,
  // up to 36000. The check accepts any result from 0 up, since a short text returns its length and
  // a spilled one returns 0.
  b->Hold();
  for (size_t at = 0; at < text.size(); at += 4000)
    EXPECT_GE(b->WriteText(text.data() + at, static_cast<int32_t>(std::min<size_t>(4000, text.size() - at)),
                           static_cast<int32_t>(at)),
              0);
  b->Release();
  return b;
}

// Reads the whole body with one call, whether it lies in memory or in a file. A short read fails
// the test but still returns the full-sized string, with zero bytes where nothing was read.
std::string BodyText(cZelBody& b) {
  std::string out(static_cast<size_t>(b.Size), '\0');
  EXPECT_EQ(b.Read(out.data(), b.Size, 0), b.Size);
  return out;
}

// Steps of 7 run through all 26 letters, and i / 26 shifts each following row by one: index 0
// gives 'a', 1 gives 'h' and 26 gives 'b'. The text repeats only after 676 characters, so
// 4000-character pieces that are swapped or lost show up in a comparison.
std::string Pattern(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// Each test starts with a session signed on as kPin. If signing on fails, the fatal assertion in
// SetUp keeps the test body from running.
class OpsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_EQ(Open(), 0);
  }
  // Runs one request and hands back the queued copy, which holds the answer.
  template <class R>
  R& Run(const R& record, ZelStatus want = 0) {
    // Clearing first makes this request item 0. It also ends the use of references from an earlier
    // Run, so read what you need from them before calling it again. The status checked here is
    // that of the exchange; a refused operation still gives 0 and shows its failure in Outcome.
    session->Clear();
    session->QueueRequest(record);
    EXPECT_EQ(session->Execute(), want);
    return *static_cast<R*>(session->QueueItem(0));
  }
};

TEST_F(OpsTest, SubmitToThreeRecipientsWithRepliesAndResponses) {
  cZelMessageEx m;
  AddAddress(m.Recipients, kPin);
  AddAddress(m.Recipients, "5559999");
  AddAddress(m.Recipients, "someone@example.com", ZEL_ADDR_SMTP);
  AddAddress(m.ReplyAddresses, "5550000");
  m.SetSenderId("desk");
  m.Bodies.Add(TextBody("Lunch at noon?"));
  m.Bodies.Add(TextBody("Yes\nNo\nLater", 1));
  // Number and time are fixed before the request runs, so the answer can be compared with exact
  // values.
  sim.SetNextConfirmation(4711);
  sim.SetServiceTime(1700000000);
  auto& r = Run(cZelSubmitRecord(m));
  EXPECT_EQ(r.Outcome, ZEL_OUTCOME_RESULT);
  EXPECT_EQ(r.ConfirmationNumber, 4711);
  EXPECT_EQ(r.SubmitTime, 1700000000u);
  auto pages = sim.SentPages();
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].recipients.size(), 3u);
  EXPECT_EQ(pages[0].recipients[2].kind, ZEL_ADDR_SMTP);
  EXPECT_EQ(pages[0].recipients[2].number, "someone@example.com");
  ASSERT_EQ(pages[0].replyAddresses.size(), 1u);
  EXPECT_EQ(pages[0].replyAddresses[0].number, "5550000");
  EXPECT_EQ(pages[0].senderId, "desk");
  ASSERT_EQ(pages[0].bodies.size(), 2u);
  EXPECT_EQ(pages[0].bodies[0].Text(), "Lunch at noon?");
  EXPECT_EQ(pages[0].bodies[1].role, 1);
  EXPECT_EQ(pages[0].bodies[1].Text(), "Yes\nNo\nLater");
}

// The numbers run from 5560000 to 5560050 and are all different, so the count really is 51. The
// excess fails the whole page: no recipient gets it, not even the first fifty.
TEST_F(OpsTest, FiftyOneRecipientsExceedTheLimit) {
  cZelMessageEx m;
  for (int i = 0; i < 51; ++i) AddAddress(m.Recipients, std::to_string(5560000 + i).c_str());
  m.Bodies.Add(TextBody("to all"));
  auto& r = Run(cZelSubmitRecord(m));
  EXPECT_EQ(r.Outcome, ZEL_OUTCOME_FAILED);
  EXPECT_EQ(r.ErrorCode, 13);
  ASSERT_EQ(r.ErrorParam1.kind, ZEL_VALUE_INT);
  EXPECT_EQ(r.ErrorParam1.value.integer, 79);
  EXPECT_TRUE(sim.SentPages().empty());
}

TEST_F(OpsTest, LargePageArrivesWholeAndLeavesNoTemporaryFile) {
  const std::string text = Pattern(40000);
  {
    cZelMessageEx m;
    AddAddress(m.Recipients, "5559999");
    cZelBody* body = TextBody(text);
    ASSERT_TRUE(body->InFile());
    struct stat st{};
    ASSERT_EQ(stat(body->File->GetPath(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The list takes over the body, so the test must not delete it.
    m.Bodies.Add(body);
    auto& r = Run(cZelSubmitRecord(m));
    EXPECT_EQ(r.Outcome, ZEL_OUTCOME_RESULT);
    // The queued copy shares the spilled file with the message. Both must go before the count
    // below can reach 0: the copy by this call, the message at the end of the block.
    session->Clear();
  }
  EXPECT_EQ(zeltest::OpenUnlinkedBodyFiles(), 0);
  auto pages = sim.SentPages();
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].bodies.size(), 1u);
  EXPECT_EQ(pages[0].bodies[0].Text(), text);
}

peer::MailMessage Mail(const std::string& text, int state = 1, uint32_t time = 0) {
  peer::MailMessage m;
  m.state = state;
  m.time = time;
  m.senderId = "ops";
  m.from = peer::Address{1, "5559999", ""};
  m.bodies.push_back(peer::TextBody(text));
  return m;
}

// One message fits and each of the other three fails a single filter: "old" was sent 7200 seconds
// ago, before the 3600-second limit, "filed" has state 3 while the mask admits state 1, and the
// last has a binary body. A filter that is ignored would raise the count above 1.
TEST_F(OpsTest, RetrieveByTimeTypeAndState) {
  const uint32_t now = 1700000000;
  sim.SetServiceTime(now);
  const std::string big = Pattern(20000);
  std::string wanted = sim.PutMessage(kPin, Mail(big, 1, now - 60));
  sim.PutMessage(kPin, Mail("old", 1, now - 7200));
  sim.PutMessage(kPin, Mail("filed", 3, now - 60));
  peer::MailMessage binary = Mail("bin", 1, now - 60);
  binary.bodies[0].kind = ZEL_BODY_BINARY;
  sim.PutMessage(kPin, binary);

  cZelRetrieveRecord q;
  q.Since = now - 3600;
  q.StateMask = 0x1;
  q.AddBodyKind(ZEL_BODY_TEXT);
  auto& r = Run(q);
  ASSERT_EQ(r.GetCount(), 1);
  cZelMessageEx* m = r.GetMessage(0);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->MsgId, wanted.c_str());
  EXPECT_STREQ(r.GetItemName(0), wanted.c_str());
  EXPECT_EQ(m->State, 1u);
  EXPECT_EQ(m->Time, now - 60);
  EXPECT_STREQ(m->SenderId, "ops");
  ASSERT_NE(m->From, nullptr);
  EXPECT_STREQ(m->From->Number, "5559999");
  ASSERT_EQ(m->Bodies.GetCount(), 1);
  auto* body = static_cast<cZelBody*>(m->Bodies.GetAt(0));
  EXPECT_EQ(body->Kind, ZEL_BODY_TEXT);
  EXPECT_EQ(BodyText(*body), big);
}

TEST_F(OpsTest, StateUpdateAndDeleteShowInTheNextRetrieve) {
  std::string a = sim.PutMessage(kPin, Mail("first"));
  std::string b = sim.PutMessage(kPin, Mail("second"));
  cZelSetStateRecord filed;
  filed.SetMsgId(a.c_str());
  filed.NewState = ZEL_WIRE_FILED;
  EXPECT_EQ(Run(filed).Outcome, ZEL_OUTCOME_RESULT);
  cZelSetStateRecord del;
  del.SetMsgId(b.c_str());
  del.NewState = ZEL_WIRE_DELETED;
  EXPECT_EQ(Run(del).Outcome, ZEL_OUTCOME_RESULT);

  cZelRetrieveRecord all;
  // The mask also admits messages in their initial state, so the second message would appear here
  // if its deletion had not worked.
  all.StateMask = 0x1 | 0x4;
  auto& r = Run(all);
  ASSERT_EQ(r.GetCount(), 1);
  EXPECT_STREQ(r.GetMessage(0)->MsgId, a.c_str());
  EXPECT_EQ(r.GetMessage(0)->State, static_cast<uint32_t>(ZEL_WIRE_FILED));
}

TEST_F(OpsTest, WaitBringsAMessagePutDuringTheHoldAndNoneAfterIt) {
  // Each reading by this thread moves the clock on by 50, so the waits pass in virtual time. The
  // message is due after 2000, well inside the hold of 5 seconds, which is 5000 ticks.
  TestClock clock(50);
  zel::ScopedTickSource use(&clock);
  std::string id = sim.PutMessage(kPin, Mail("arrives later"), 2000);
  cZelWaitRecord w;
  EXPECT_EQ(w.SetWaitTime(5), 0);
  auto& first = Run(w);
  ASSERT_NE(first.Inner, nullptr);
  ASSERT_EQ(first.Inner->GetCount(), 1);
  EXPECT_STREQ(first.Inner->GetMessage(0)->MsgId, id.c_str());
  // Peek does not move the clock, so the difference below counts only what the request itself
  // used.
  uint32_t before = clock.Peek();
  auto& second = Run(w);
  EXPECT_EQ(second.Outcome, ZEL_OUTCOME_RESULT);
  // A wait that runs out is a normal result with an empty list, not a failure.
  EXPECT_EQ(second.Inner->GetCount(), 0);
  EXPECT_GE(clock.Peek() - before, 5000u) << "the service held the request";
}

TEST_F(OpsTest, DeliveryStatusWithEveryEventAndTheReply) {
  sim.SetDeliverySchedule({{1, 0, std::nullopt}, {2, 0, std::nullopt}, {3, 0, std::string("On my way")}});
  cZelMessageEx m;
  AddAddress(m.Recipients, "5559999");
  m.Bodies.Add(TextBody("Where are you?"));
  // The number is copied out at once, because the next Run clears the record it came from.
  int32_t confirmation = Run(cZelSubmitRecord(m)).ConfirmationNumber;
  ASSERT_NE(confirmation, 0);

  cZelStatusRecord q;
  q.MsgNumber = confirmation;
  q.SetRecipient("5559999");
  auto& r = Run(q);
  EXPECT_EQ(r.Outcome, ZEL_OUTCOME_RESULT);
  ASSERT_EQ(r.GetRecipientCount(), 1);
  EXPECT_STREQ(r.GetRecipientAddress(0)->Number, "5559999");
  // The schedule has three events, yet four come back: type 0 precedes the scheduled 1, 2 and 3.
  // Only the last was given a reply text.
  ASSERT_EQ(r.GetEventCount(0), 4);
  for (int16_t e = 0; e < 4; ++e) EXPECT_EQ(r.GetEventType(0, e), e);
  EXPECT_EQ(r.GetEventReply(0, 0), nullptr);
  cZelMessageEx* reply = r.GetEventReply(0, 3);
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(reply->Bodies.GetCount(), 1);
  EXPECT_EQ(BodyText(*static_cast<cZelBody*>(reply->Bodies.GetAt(0))), "On my way");
  // Indexes past the end are allowed: an unknown event has type -1 and an unknown recipient has no
  // events.
  EXPECT_EQ(r.GetEventType(0, 4), -1);
  EXPECT_EQ(r.GetEventCount(1), 0);
}

TEST_F(OpsTest, ProfileSecurityCodeChange) {
  cZelGetProfileRecord get;
  get.SetSubscriberId(kPin);
  get.AddFieldRequest(kZelParamSecurityCode);
  auto& got = Run(get);
  EXPECT_EQ(got.Outcome, ZEL_OUTCOME_RESULT);
  ASSERT_EQ(got.GetAnswerCount(), 1);
  EXPECT_EQ(got.GetFieldParamId(0), kZelParamSecurityCode);
  EXPECT_EQ(got.GetFieldGroup(0), 1);
  EXPECT_STREQ(got.GetFieldString(0), kCode);

  // The request names no subscriber, and the sign-ons below show that it changed the code of the
  // one signed on.
  cZelSetProfileRecord set;
  set.AddStringField(kZelParamSecurityCode, "n3wcode");
  auto& done = Run(set);
  EXPECT_EQ(done.Outcome, ZEL_OUTCOME_RESULT);
  EXPECT_EQ(done.ErrorCode, 0);
  session->SignOff();

  // Open builds a new device and session, so the old code is tested by a real sign-on and must now
  // fail, while the new one works.
  EXPECT_EQ(Open(kPin, kCode), ZEL_LOGIN_FAILED);
  session->SignOff();
  EXPECT_EQ(Open(kPin, "n3wcode"), 0);
}

// The session is signed on as kPin but asks for the other subscriber's code. The exchange itself
// succeeds; the refusal arrives as a failed outcome with the service's error code, and no field is
// returned with it.
TEST_F(OpsTest, ProfileOfAnotherSubscriberIsRefused) {
  cZelGetProfileRecord get;
  get.SetSubscriberId("5559999");
  get.AddFieldRequest(kZelParamSecurityCode);
  auto& r = Run(get);
  EXPECT_EQ(r.Outcome, ZEL_OUTCOME_FAILED);
  EXPECT_EQ(r.ErrorCode, peer::kNotAuthorized);
  EXPECT_EQ(r.GetAnswerCount(), 0);
}

}  // namespace
