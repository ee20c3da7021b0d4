// The pager-unit messages against the simulated unit of each model: identification, stored data and
// replies, reading stored messages, sending in parts, and the wait for the outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pmu/pmu.h"
#include "pmu/pmulink.h"
#include "pmu/pmusend.h"
#include "pmu/pmuunit.h"
#include "eventually.h"
#include "unit_fixture.h"

namespace {

using pmutest::UnitFixture;

// Drives the pager-unit calls, from opening to sending, against a simulated unit on COM1 under a
// virtual clock, so waits of several minutes pass quickly. A test usually prepares the simulator,
// opens the unit, makes its call and compares the status with what the simulator recorded:
// commands, decoded messages, lengths of parts. PmuOpen comes before reading and sending, as it
// identifies the model and fills in PmuUnit(). The tests of sending share g_log: SendSetup clears
// it and LogProgress fills it. Text repeats the alphabet, so a shorter text is always the
// beginning of a longer one.
std::string Text(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(PmuIdentify, PerModelTable) {
  struct Case {
    int model;
    uint16_t pad, mode;
    bool swap;
    const char* modelText;
    std::vector<std::string> commands;
  } cases[] = {
      {112, 2, 1, false, "112", {"17", "18", "04 0"}},
      {1800, 0, 1, true, "18K", {"17", "18", std::string("02 ") + '\0'}},
      {1000, 0, 0, false, "1K", {"17", "18", std::string("02 ") + '\0'}},
  };
  for (const Case& c : cases) {
    UnitFixture f(c.model);
    PmuUnitRecord record;
    PmuUnitInfo info;
    // Attached before the open, which fills the record through this pointer.
    info.record = &record;
    ASSERT_EQ(PmuOpen(&info), 30000u) << c.model;
    EXPECT_EQ(info.modelCode, c.model);
    EXPECT_STREQ(info.modelText, c.modelText);
    EXPECT_STREQ(info.product, "Vorlan 2-Way API");
    EXPECT_EQ(info.number, 21);
    EXPECT_EQ(PmuUnit().pad, c.pad) << c.model;
    EXPECT_EQ(PmuUnit().mode, c.mode) << c.model;
    EXPECT_EQ(PmuUnit().dateSwap, c.swap) << c.model;
    EXPECT_EQ(record.inRange, 1);
    EXPECT_EQ(record.transmitterOn, 1);
    EXPECT_EQ(record.notifyByte, 0x0A);
    EXPECT_EQ(std::string(record.clock, 17), "02:35 PM 12/19/26");
    // The 112 is opened without these checks of the identity fields; the other two are told apart
    // by their first word.
    if (c.model != 112) {
      EXPECT_EQ(std::string(record.identity1, 10), "VORLAN2WAY");
      EXPECT_EQ(info.word, c.model == 1000 ? 0x3333 : 0x1800);
    }
    // The whole list is compared, so an extra or repeated command while opening fails too.
    EXPECT_EQ(f.Sim().Commands(), c.commands) << c.model;
    EXPECT_EQ(PmuClose(), 30000u);
  }
}

// Each read takes the next stored message, and after the fourth the answer is 30003. The 600
// characters are cut to 511, since the buffer of 512 also needs the terminator. The message
// flagged 0x80 comes back as kind -9, the others as -6.
TEST(PmuRead, StoredMessagesWholeCutAndTimed) {
  for (int model : {112, 1800, 1000}) {
    UnitFixture f(model);
    f.Sim().AddMessage({3, 0, Text(20)});
    f.Sim().AddMessage({4, 0, Text(300)});
    f.Sim().AddMessage({5, 0, Text(600)});
    f.Sim().AddMessage({6, 0x80, ""});
    ASSERT_EQ(PmuOpen(nullptr), 30000u) << model;
    char text[512];
    PmuMessage m;
    m.text = text;
    // A value of the caller's own, which has to survive every read unchanged.
    m.callerWord = 77;
    struct Want {
      uint16_t number;
      size_t length;
      signed char kind;
    } wants[] = {{3, 20, -6}, {4, 300, -6}, {5, 511, -6}, {6, 0, -9}};
    for (const Want& w : wants) {
      // Cleared each time, so the length checked below was set by this read and not by the last
      // one.
      m.textSize = 0;
      ASSERT_EQ(PmuReadMessage(&m), 30000u) << model << " " << w.number;
      EXPECT_EQ(m.msgNumber, w.number);
      EXPECT_EQ(m.kind, w.kind) << model;
      EXPECT_EQ(m.textSize, w.length) << model;
      EXPECT_EQ(std::string(text), Text(600).substr(0, w.length)) << model;
      EXPECT_EQ(m.partFlag, 1);
      EXPECT_EQ(m.callerWord, 77u);
      // The 1800 keeps the day first; it is shown month first like the others.
      EXPECT_EQ(std::string(m.time, 17), "02:35 PM 12/19/26") << model;
    }
    m.textSize = 0;
    EXPECT_EQ(PmuReadMessage(&m), 30003u) << model;
    EXPECT_EQ(PmuReadMessage(nullptr), 30008u);
  }
}

TEST(PmuReplies, TheStoredRepliesInTurnThenNoneAndAgain) {
  for (int model : {112, 1800}) {
    UnitFixture f(model);
    // The third reply has 15 characters, which with the terminator just fills the caller's 16
    // bytes.
    f.Sim().SetReplies({"Yes", "No thanks", "Call me later!!"});
    ASSERT_EQ(PmuOpen(nullptr), 30000u);
    char reply[16];
    PmuMessage m;
    m.replyText = reply;
    std::vector<std::string> got;
    // Five queries for three replies: the fourth reports the end with 30003, and the fifth starts
    // over at the first.
    for (int i = 0; i < 5; ++i) {
      PmuStatus s = PmuQuery(31002, &m);
      got.push_back(s == 30000 ? std::string(reply) : std::to_string(s));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Yes", "No thanks", "Call me later!!", "30003", "Yes"})) << model;
  }
}

// Progress of the message being sent, kept for the test to read.
struct ProgressLog {
  // Each entry is the stage and its two values, in the order of the calls.
  std::vector<std::vector<int>> calls;
  int stopAtStage2 = -1;  // answer 0 on this stage-2 call
  std::function<void()> onStage2;
  int stage2 = 0;
};
// Global because the progress function receives three integers and nothing that could lead it to a
// test's own log.
ProgressLog g_log;
int LogProgress(int stage, int a, int b) {
  g_log.calls.push_back({stage, a, b});
  if (stage == 2) {
    // The hook runs before the decision to stop, so a test can change the simulator at the very
    // moment the upload is reported.
    if (g_log.onStage2) g_log.onStage2();
    // Counted from zero: a stop at 3 lets three calls pass and answers 0 to the fourth.
    if (g_log.stage2++ == g_log.stopAtStage2) return 0;
  }
  return 1;
}

// A new message of kind -3 ready to send. The message points into `data` of the same object, so a
// SendSetup must stay in place until the send is over; a copy would still point to the text of the
// first.
struct SendSetup {
  PmuMessage m;
  std::string data;
  SendSetup(std::string text, std::vector<const char*> pins = {"5551234"}, std::string types = "P")
      : data(std::move(text)) {
    m.kind = -3;
    m.sendData = data.data();
    m.sendLength = static_cast<uint32_t>(data.size());
    // `types` holds one character per recipient, in the same order as `pins`.
    for (size_t i = 0; i < pins.size(); ++i) {
      m.recipients[i] = pins[i];
      m.recipientTypes[i] = types[i];
    }
    m.progress = LogProgress;
    // Starts an empty log, so a stop or a hook has to be set after the SendSetup is built.
    g_log = ProgressLog{};
  }
};

TEST(PmuSend, DecodedByTheUnit) {
  UnitFixture f(1800);
  ASSERT_EQ(PmuOpen(nullptr), 30000u);
  f.Sim().SetOutcome(peer::PmuOutcome::Transmitted, 1000);
  // Type '?' reaches the unit as a recipient without a type, and the simulator reports it as '?'
  // again.
  SendSetup two("see you at 5", {"5551234", "5559999"}, "P?");
  ASSERT_EQ(PmuSendMessage(&two.m, true), 30000u);
  EXPECT_EQ(two.m.status, 30000);

  PmuMessage reply;
  // The second byte is zero, so the data must be carried by their length and not as a C string.
  const char data[2] = {static_cast<char>(0x81), 0};
  reply.kind = -7;
  // Only the low byte goes to the unit: 0x105 arrives as 5.
  reply.msgNumber = 0x105;
  reply.sendData = data;
  reply.sendLength = 2;
  ASSERT_EQ(PmuSendMessage(&reply, true), 30000u);

  std::vector<peer::PmuSent> sent = f.Sim().Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, -3);
  ASSERT_EQ(sent[0].recipients.size(), 2u);
  EXPECT_EQ(sent[0].recipients[0].type, 'P');
  EXPECT_EQ(sent[0].recipients[0].pin, "5551234");
  EXPECT_EQ(sent[0].recipients[1].type, '?');
  EXPECT_EQ(sent[0].recipients[1].pin, "5559999");
  EXPECT_EQ(sent[0].text, "see you at 5");
  EXPECT_EQ(sent[1].kind, -7);
  EXPECT_EQ(sent[1].msgNumber, 5);
  EXPECT_EQ(sent[1].text, std::string(data, 2));
  // Frames of a send: identification, then "16" with the length in four hex digits.
  std::vector<std::string> cmds = f.Sim().Commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "16 0004"), cmds.end());  // the reply: kind, number, 2 bytes
}

// The 11 bytes ahead of the text and its 239 characters make 250, which travel as 100 + 104 + 46.
TEST(PmuSend, LongDataToThe112GoInThreePartsWithRepeatedBytes) {
  UnitFixture f(112);
  ASSERT_EQ(PmuOpen(nullptr), 30000u);
  f.Sim().SetOutcome(peer::PmuOutcome::Transmitted, 500);
  SendSetup s(Text(250 - 11), {"5551234"}, "P");  // kind, 0x1A, 'P', 7 digits, 0x1F: 11 bytes before the text
  uint16_t len = 250;
  // Asks in how many parts that many bytes would go, before anything is sent.
  EXPECT_EQ(PmuQuery(31011, &len), 3u);
  ASSERT_EQ(PmuSendMessage(&s.m, true), 30000u);
  std::vector<peer::PmuSent> sent = f.Sim().Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].partPayloads, (std::vector<size_t>{100, 104, 46}));
  // Header and data, then bytes 12 and 69 repeated (only 12 in a part below 70 bytes).
  EXPECT_EQ(sent[0].partLengths, (std::vector<size_t>{112, 112, 53}));
  EXPECT_EQ(sent[0].text, s.data);
  std::vector<int> parts;
  for (auto& c : g_log.calls)
    if (c[0] == 2 && (parts.empty() || parts.back() != c[1])) parts.push_back(c[1]);
  EXPECT_EQ(parts, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(g_log.calls.back(), (std::vector<int>{3, 30000, 0}));
}

// The wait ends after 360 s of virtual time with 30007, even if the unit would report success at
// 365 s. A cancel or a unit that falls silent ends it earlier with a status of its own.
TEST(PmuSend, OutcomesTable) {
  struct Case {
    const char* what;
    peer::PmuOutcome outcome;
    uint32_t delayMs;
    PmuStatus want;
    bool atLeast360;
    int stopAt = -1;
    bool silenceAfterStart = false;
  } cases[] = {
      {"transmitted", peer::PmuOutcome::Transmitted, 5000, 30000, false},
      {"out of range or battery low", peer::PmuOutcome::Failed, 5000, 30006, false},
      {"no outcome", peer::PmuOutcome::Never, 0, 30007, true},
      {"transmitted after 360 s still counts as none", peer::PmuOutcome::Transmitted, 365000, 30007, true},
      {"cancel", peer::PmuOutcome::Never, 0, 30080, false, 3},
      {"two failed identifications", peer::PmuOutcome::Never, 0, 30076, false, -1, true},
  };
  for (const Case& c : cases) {
    // Steps of 50 ticks per clock reading, twice the default, get through the long waits with
    // fewer readings.
    UnitFixture f(1800, 50);
    ASSERT_EQ(PmuOpen(nullptr), 30000u);
    f.Sim().SetOutcome(c.outcome, c.delayMs);
    SendSetup s("hello");
    g_log.stopAtStage2 = c.stopAt;
    // Set after SendSetup, which would clear it. The hook refers to this row's fixture and may run
    // only while that exists; the next SendSetup removes it.
    if (c.silenceAfterStart) g_log.onStage2 = [&f] { f.Sim().SetFaults({.silent = true}); };
    // Taken after the open, so only the send is measured.
    const uint32_t start = f.Clock().Peek();
    EXPECT_EQ(PmuSendMessage(&s.m, true), c.want) << c.what;
    const uint32_t elapsed = f.Clock().Peek() - start;
    if (c.atLeast360) EXPECT_GE(elapsed, 360000u) << c.what;
    else EXPECT_LT(elapsed, 360000u) << c.what;
    // The last call is stage 3 with the final status, also after a cancel or a failure.
    EXPECT_EQ(g_log.calls.back(), (std::vector<int>{3, static_cast<int>(c.want), 0})) << c.what;
  }
}

TEST(PmuSend, TheLastPagesOutcomeIsNotThisOnes) {
  UnitFixture f(1000, 50);
  ASSERT_EQ(PmuOpen(nullptr), 30000u);
  f.Sim().SetOutcome(peer::PmuOutcome::Transmitted, 2000);
  SendSetup first("first");
  ASSERT_EQ(PmuSendMessage(&first.m, true), 30000u);
  // From here on the unit reports no outcome, so a 30000 for the second page could only be the
  // first page's result taken again.
  f.Sim().SetOutcome(peer::PmuOutcome::Never, 0);
  SendSetup second("second");
  EXPECT_EQ(PmuSendMessage(&second.m, true), 30007u);
}

TEST(PmuSend, RefusalsTable) {
  struct Case {
    const char* what;
    void (*setup)(peer::PmuUnitSim&);
    PmuStatus want;
  } cases[] = {
      {"transmitter off", [](peer::PmuUnitSim& s) { s.SetTransmitter(false); }, 30046},
      {"out of range", [](peer::PmuUnitSim& s) { s.SetInRange(false); }, 30056},
      {"busy", [](peer::PmuUnitSim& s) { s.SetBusy(true); }, 30040},
  };
  for (const Case& c : cases) {
    UnitFixture f(1800);
    ASSERT_EQ(PmuOpen(nullptr), 30000u);
    // Changed after the open, so the send has to ask for the state again and can't rely on what
    // identification found.
    c.setup(f.Sim());
    SendSetup s("hello");
    EXPECT_EQ(PmuSendMessage(&s.m, true), c.want) << c.what;
    // A refusal comes before any data are handed over.
    EXPECT_TRUE(f.Sim().Sent().empty()) << c.what;
  }
}

TEST(PmuSend, WithoutWaitTheLastPartEndsOnceHandedOver) {
  UnitFixture f(1800);
  ASSERT_EQ(PmuOpen(nullptr), 30000u);
  // With waiting, this unit would lead to 30007; the 30000 below therefore shows that the outcome
  // wasn't awaited.
  f.Sim().SetOutcome(peer::PmuOutcome::Never, 0);
  SendSetup s("hello");
  EXPECT_EQ(PmuSendMessage(&s.m, false), 30000u);
  // The call may return before the simulator has finished decoding the message.
  EXPECT_TRUE(zeltest::Eventually([&] { return f.Sim().Sent().size() == 1; }));
}

TEST(PmuUnitFaults, AUnitThatMisbehavesGivesAStatusInBoundedTime) {
  struct Case {
    const char* what;
    peer::PmuFaults faults;
  } cases[] = {
      {"silent", {.silent = true}},
      {"garbage", {.garbage = true}},
      {"endless stream", {.endless = true}},
  };
  for (const Case& c : cases) {
    UnitFixture f(1800);
    f.Sim().SetFaults(c.faults);
    // Real time on purpose: a loop that never got to its timeout would not show on the virtual
    // clock.
    const auto start = std::chrono::steady_clock::now();
    // Which status comes back is left open; it only has to be a failure.
    EXPECT_NE(PmuOpen(nullptr), 30000u) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.what;
    // The port is closed again after a failed open.
    EXPECT_EQ(PmuClosePort(), 30084u) << c.what;
  }
}

TEST(PmuUnitFaults, StrayBytesAndAWrongBlockNumberAreOvercome) {
  UnitFixture f(1800);
  f.Sim().SetFaults({.wrongBlockNumber = true});
  f.Sim().SetReplies({"Yes"});
  f.Sim().AddMessage({1, 0, "hi there"});
  ASSERT_EQ(PmuOpen(nullptr), 30000u);
  // Among the stray bytes is 0x0A, the notification byte the unit record shows after an open.
  f.Sim().SendStray({0x11, 0x0A, 0x7E});
  // The bytes must be waiting before the read starts; otherwise it might finish without meeting
  // them.
  ASSERT_TRUE(zeltest::Eventually([] { return PmuInputPending() == 1; }));
  char text[512];
  PmuMessage m;
  m.text = text;
  ASSERT_EQ(PmuReadMessage(&m), 30000u);
  EXPECT_STREQ(text, "hi there");
}

TEST(PmuCommands, Table) {
  UnitFixture f(1800);
  ASSERT_EQ(PmuOpen(nullptr), 30000u);
  // Sent as elements 0, 1, 4, 3 and 5: 12, 19, 14, 35, 26. Element 2 doesn't appear in what the
  // unit receives.
  uint8_t date[6] = {12, 19, 0, 35, 14, 26};
  EXPECT_EQ(PmuCommand(31001, date), 30000u);
  EXPECT_EQ(f.Sim().ClockSet(), "1219143526");
  // The same date with 140 as the hour, which is refused with 30008.
  uint8_t bad[6] = {12, 19, 0, 35, 140, 26};
  EXPECT_EQ(PmuCommand(31001, bad), 30008u);
  uint32_t com = 0;
  // The calls run while the table is being built, from top to bottom; the loop below only compares
  // their results. Query 31010 writes `com` on the way, which is checked at the end.
  struct Case {
    const char* what;
    PmuStatus got, want;
  } cases[] = {
      {"31006", PmuCommand(31006, nullptr), 30000},
      {"31003", PmuCommand(31003, &com), 30002},
      {"31001 without date", PmuCommand(31001, nullptr), 30008},
      {"31009 without number", PmuCommand(31009, nullptr), 30008},
      {"31010", PmuQuery(31010, &com), 30000},
      {"31099", PmuQuery(31099, &com), 30002},
      {"31000 without info", PmuQuery(31000, nullptr), 30008},
      {"31005, nothing seen", PmuQuery(31005, nullptr), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(com, 1u);
}

TEST(PmuSend, DataOver65535BytesAreRefusedNotCut) {
  UnitFixture f(1800);
  ASSERT_EQ(PmuOpen(nullptr), 30000u);
  // With the 11 bytes ahead of the text the data come to 65,552 bytes. Cut to 16 bits that would
  // be 16, which would pass for a short valid message.
  SendSetup s(std::string(65536 + 5, 'x'));
  EXPECT_EQ(PmuSendMessage(&s.m, true), 30033u);
  EXPECT_TRUE(f.Sim().Sent().empty());
}

}  // namespace
