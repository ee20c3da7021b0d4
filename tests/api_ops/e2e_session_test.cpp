// Sign-on, sign-off and the faults of the request exchange against the simulated service.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cancel_after.h"
#include "e2e_fixture.h"
#include "link/zelcallbacks.h"
#include "ops/zelretrieve.h"
#include "ops/zelstateupdate.h"
#include "temp_dir.h"

namespace {

using zeltest::CancelAfter;

// The session is signed off and the simulator stopped before its records are read, so the hello
// and sign-on lists are complete by then. Each list is checked for exactly one entry before it is
// indexed.
TEST_F(ServiceTest, HelloAndSignOnCarryClientAndCredentials) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(session->LoginResult.Outcome, ZEL_OUTCOME_RESULT);
  EXPECT_EQ(session->SignOff(), 0);
  EXPECT_TRUE(Eventually([&] { return sim.SignOffs() == 1; }));
  sim.Stop();
  auto hellos = sim.Hellos();
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_TRUE(hellos[0].wellFormed);
  EXPECT_EQ(hellos[0].clientName, "tolvar3");
  EXPECT_EQ(hellos[0].addressText, "127.0.0.1");
  auto ons = sim.SignOns();
  ASSERT_EQ(ons.size(), 1u);
  EXPECT_TRUE(ons[0].accepted);
  EXPECT_EQ(ons[0].user, kPin);
  EXPECT_EQ(ons[0].userTag, 0u);
  EXPECT_EQ(ons[0].password, std::optional<std::string>(kCode));
  EXPECT_EQ(ons[0].platform, "WIN32");
  EXPECT_EQ(ons[0].clientName, "tolvar3");
  EXPECT_EQ(ons[0].medLevel, 2);
  EXPECT_EQ(sim.SignOffs(), 1);
}

// Each row opens its own connection. Tag 3 and tag 0 use the same PIN and code, so the tag alone
// decides between acceptance and refusal in those two rows.
TEST_F(ServiceTest, SignOnOutcomes) {
  sim.AddSubscriber("5550001", "pager", true);
  struct Case {
    const char* name;
    const char* pin;
    const char* code;
    uint32_t tag;
    ZelStatus want;
  } cases[] = {
      {"one-way PIN under tag 3", "5550001", "pager", 3, 0},
      {"one-way PIN under tag 0", "5550001", "pager", 0, ZEL_LOGIN_FAILED},
      {"wrong code", kPin, "wrong", 0, ZEL_LOGIN_FAILED},
      {"no PIN connects only", nullptr, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(c.pin, c.code, c.tag), c.want) << c.name;
    // A refusal must carry the service's own error code. Without these checks, a failure raised
    // locally with the same status would also pass.
    if (c.want == ZEL_LOGIN_FAILED) {
      EXPECT_EQ(session->LoginResult.FailureSource, ZEL_SOURCE_ANSWER) << c.name;
      EXPECT_NE(session->LoginResult.ErrorCode, 0) << c.name;
    }
    // Refused rows are signed off too, so the next Open does not start on a connection left from
    // this one.
    session->SignOff();
  }
  sim.Stop();
  // Refused attempts count as well: three of the four rows give a PIN, two of which fail, and the
  // fourth row adds nothing.
  EXPECT_EQ(sim.SignOns().size(), 3u) << "no sign-on without a PIN";
}

// Queues one delete of an unknown message and runs it.
ZelStatus RunDelete(cZelSession& s, cZelSetStateRecord& r) {
  r.SetMsgId("NOPE");
  r.NewState = ZEL_WIRE_DELETED;
  // The queue keeps finished requests until it is cleared. Emptying it first makes this delete
  // item 0, which is where the caller looks for its error code.
  s.Clear();
  s.QueueRequest(r);
  return s.Execute();
}

TEST_F(ServiceTest, FaultsGiveTheirStatusAndLeaveTheSessionUsable) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    const char* name;
    peer::FaultKind kind;
    ZelStatus want;
    uint32_t source;
  } cases[] = {
      {"reject", peer::FaultKind::Reject, ZEL_WRONG_RESPONSE_TYPE, ZEL_SOURCE_ANSWER},
      // The service's own operation carries its own code, which is not the request's.
      {"service invoke", peer::FaultKind::ServiceInvoke, ZEL_WRONG_RESPONSE_TYPE, ZEL_SOURCE_LOCAL},
      {"wrong invoke ID", peer::FaultKind::WrongInvokeId, ZEL_INVOKE_ID_MISMATCH, ZEL_SOURCE_LOCAL},
  };
  for (const auto& c : cases) {
    // A scripted fault is expected to hit one request only: the retrieval that follows in the same
    // round must succeed without the fault being switched off.
    sim.ScriptFault(peer::kOpRetrieve, peer::SimpleFault(c.kind));
    cZelRetrieveRecord r;
    session->Clear();
    session->QueueRequest(r);
    EXPECT_EQ(session->Execute(), c.want) << c.name;
    EXPECT_EQ(session->QueueItem(0)->Outcome, ZEL_OUTCOME_FAILED) << c.name;
    EXPECT_EQ(session->QueueItem(0)->FailureSource, c.source) << c.name;
    // The next request goes through.
    cZelRetrieveRecord next;
    session->Clear();
    session->QueueRequest(next);
    EXPECT_EQ(session->Execute(), 0) << c.name;
    EXPECT_EQ(session->QueueItem(0)->Outcome, ZEL_OUTCOME_RESULT) << c.name;
  }
  // A service Error is an answer: its code is in the record.
  cZelSetStateRecord del;
  EXPECT_EQ(RunDelete(*session, del), 0);
  EXPECT_EQ(session->QueueItem(0)->ErrorCode, peer::kMsgIdNotFound);
}

TEST_F(ServiceTest, SilenceEndsTheWaitInVirtualTime) {
  ASSERT_EQ(Open(), 0);
  sim.ScriptFault(peer::kOpRetrieve, peer::SimpleFault(peer::FaultKind::Silence));
  TestClock clock(2000);
  {
    // The virtual clock applies only inside this block. It lets the full answer wait run out
    // without spending that time for real, and the follow-up request then runs after the block has
    // ended.
    zel::ScopedTickSource use(&clock);
    cZelRetrieveRecord r;
    session->QueueRequest(r);
    EXPECT_EQ(session->Execute(), ZEL_DEVICE_TIMEOUT);
    EXPECT_GE(clock.Peek(), 600000u) << "the answer is awaited 600 seconds";
  }
  EXPECT_EQ(session->QueueItem(0)->Outcome, ZEL_OUTCOME_FAILED);
  cZelRetrieveRecord next;
  session->Clear();
  session->QueueRequest(next);
  EXPECT_EQ(session->Execute(), 0);
}

TEST_F(ServiceTest, CloseInTheMiddleOfAnAnswerStopsTheRun) {
  ASSERT_EQ(Open(), 0);
  sim.ScriptFault(peer::kOpRetrieve, peer::SimpleFault(peer::FaultKind::CloseMidPacket));
  cZelRetrieveRecord a, b;
  session->QueueRequest(a);
  // Two requests are queued so that a lost connection can be told from an ordinary failure, after
  // which the run would go on to the second.
  session->QueueRequest(b);
  EXPECT_EQ(session->Execute(), ZEL_CANNOT_ACCESS_DEVICE);
  EXPECT_EQ(session->QueueItem(1)->Outcome, ZEL_OUTCOME_NONE) << "the second request is not sent";
  // The null buffer is acceptable only because a closed device must return before it stores
  // anything.
  EXPECT_EQ(device->Read(nullptr, 1, 0.0f), ZEL_NOT_INITIALIZED) << "the socket is closed";
  session->SignOff();
  EXPECT_EQ(Open(), 0) << "a new connection works";
}

TEST_F(ServiceTest, CancelFromTheCallbackEndsABlockedRead) {
  ASSERT_EQ(Open(), 0);
  sim.ScriptFault(peer::kOpRetrieve, peer::SimpleFault(peer::FaultKind::Silence));
  CancelAfter cancel{3};
  // The callback is registered without naming a session and points at a local object, so it has to
  // be unregistered before this test returns.
  ZelSetCancelProc(&CancelAfter::Proc, &cancel);
  cZelRetrieveRecord a, b;
  session->QueueRequest(a);
  session->QueueRequest(b);
  EXPECT_EQ(session->Execute(), ZEL_USER_CANCEL);
  ZelSetCancelProc(nullptr, nullptr);
  EXPECT_EQ(session->QueueItem(1)->Outcome, ZEL_OUTCOME_NONE);
}

TEST_F(ServiceTest, SecurityCodeNeverReachesTheSocketLog) {
  zeltest::TempDir temp("zeltrace");
  const std::filesystem::path& dir = temp.Path();
  ASSERT_FALSE(dir.empty());
  auto previous = std::filesystem::current_path();
  // The working directory belongs to the whole process. From here until it is restored, the status
  // is kept in s and tested with a plain if, because a failing ASSERT would return at once and
  // leave later tests in the temporary directory.
  std::filesystem::current_path(dir);
  { std::ofstream(dir / "socket.log").put('x'); }
  ZelStatus s = Open();
  if (s == 0) {
    cZelRetrieveRecord r;
    session->QueueRequest(r);
    session->Execute();
    session->SignOff();
  }
  std::filesystem::current_path(previous);
  ASSERT_EQ(s, 0);
  std::string log = zeltest::ReadFile(dir / "socket.log");
  // These two positive checks give the negative ones their meaning: an empty log would also lack
  // the code.
  EXPECT_NE(log.find("withheld"), std::string::npos) << log;
  EXPECT_NE(log.find(" S  "), std::string::npos) << "other traffic is traced";
  EXPECT_EQ(log.find(kCode), std::string::npos);
  std::string hex;
  for (char c : std::string(kCode)) {
    char h[4];
    // Builds the code as a hex dump would show it, three characters a byte, so 'A' becomes "41 ".
    // The cast keeps bytes of 0x80 and above from being sign-extended into longer numbers. The
    // search below uses nine characters, the first three bytes, and so also finds a dump that
    // breaks off or wraps after them.
    std::snprintf(h, sizeof h, "%2x ", static_cast<unsigned char>(c));
    hex += h;
  }
  EXPECT_EQ(log.find(hex.substr(0, 9)), std::string::npos);
}

}  // namespace
