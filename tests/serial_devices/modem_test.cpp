// The AT modem device against the simulated modem on a pseudo-terminal, in virtual time: the init
// sequences, the registers it learns, each dial outcome with its status, events and transcript, and
// the hang-up retries.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <string>
#include <vector>

#include "data/zelstatus.h"
#include "device_fixture.h"
#include "devices/zelmodem.h"
#include "eventually.h"
#include "pty_pair.h"

namespace {

using Transcript = std::vector<std::string>;
// These follow the init lines when the init succeeds, and transcripts are compared entry by entry,
// so the order counts. The answers set the escape character (S2), the carrier wait (S7), the comma
// pause (S8) and the guard time (S12).
const Transcript kRegisterQueries = {"ATS2?", "ATS7?", "ATS8?", "ATS12?"};

Transcript Join(Transcript a, const Transcript& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The simulated modem runs on its own thread and logs what it receives, so a transcript is
// complete after Stop or once a wait has seen the expected entry. StartModem has to come before
// Connect, because it maps the port number to the modem. Tests that loop over cases build a device
// of their own per case, so registers learned from one modem don't carry over to the next.
class Modem : public zeltest::DeviceTest {
 protected:
  cZelModem& Make(const char* number = "5551234") {
    modem_dev_.ComNumber = kCom;
    modem_dev_.SetPhoneNumber(number);
    return modem_dev_;
  }
  // Waits (in real time) until the simulated modem has logged what the device sent.
  Transcript Logged(size_t atLeast) {
    zeltest::Eventually([&] { return modem_->Transcript().size() >= atLeast; });
    return modem_->Transcript();
  }
  cZelModem modem_dev_;
};

TEST_F(Modem, InitialisesByTheTableOfModemAnswers) {
  struct Case {
    const char* what;
    peer::ModemOptions options;
    const char* init;  // null: the built-in sequence
    ZelStatus status;
    Transcript sent;
  };
  peer::ModemOptions refusesFactory;
  refusesFactory.errorToFactoryReset = true;
  peer::ModemOptions refusesBoth = refusesFactory;
  refusesBoth.refusedLines = {"ATEQV1S7=45"};
  peer::ModemOptions dead;
  dead.silentCommandLines = 100;
  peer::ModemOptions wakesAfterHangUp;
  // The first ATEQV1 and the init string go unanswered; the third line, ATEQV1H, is answered, so
  // the init string is sent a second time and succeeds. The dead modem, with 100 silent lines,
  // fails at that fourth line instead.
  wakesAfterHangUp.silentCommandLines = 2;
  Case cases[] = {
      {"OK", {}, nullptr, ZEL_OK, Join({"ATEQV1", "AT&FEQV1X4&C1S7=45"}, kRegisterQueries)},
      {"ERROR then the short form", refusesFactory, nullptr, ZEL_OK,
       Join({"ATEQV1", "AT&FEQV1X4&C1S7=45", "ATEQV1S7=45"}, kRegisterQueries)},
      {"ERROR twice", refusesBoth, nullptr, ZEL_MODEM_ERROR, {"ATEQV1", "AT&FEQV1X4&C1S7=45", "ATEQV1S7=45"}},
      {"silence", dead, nullptr, ZEL_CONNECT_FAILED,
       {"ATEQV1", "AT&FEQV1X4&C1S7=45", "ATEQV1H", "AT&FEQV1X4&C1S7=45"}},
      {"the init string again after the recovery", wakesAfterHangUp, nullptr, ZEL_OK,
       Join({"ATEQV1", "AT&FEQV1X4&C1S7=45", "ATEQV1H", "AT&FEQV1X4&C1S7=45"}, kRegisterQueries)},
      {"a bare AT first", {}, "&FE0", ZEL_OK, Join({"ATEQV1", "AT&FE0"}, kRegisterQueries)},
      {"at kept", {}, "at&fe0", ZEL_OK, Join({"ATEQV1", "at&fe0"}, kRegisterQueries)},
      {"refused init string", {}, "AT&F\rATDT911", ZEL_CONNECT_FAILED, {}},
  };
  for (Case& c : cases) {
    StartModem(c.options);
    cZelModem m;
    m.ComNumber = kCom;
    m.SetInitString(c.init);
    m.SetPhoneNumber("1");
    events_.clear();
    const ZelStatus s = m.Connect();
    EXPECT_EQ(s, c.status) << c.what;
    if (s == ZEL_OK) m.Disconnect();
    modem_->Stop();
    Transcript t = modem_->Transcript();
    std::erase(t, "<dtr>");  // the close, seen or not yet
    // A successful connect goes on to dial and hang up, so just the start of the log is compared;
    // for a failure the lengths must match too.
    ASSERT_GE(t.size(), c.sent.size()) << c.what << ": " << ::testing::PrintToString(t);
    EXPECT_EQ(Transcript(t.begin(), t.begin() + static_cast<long>(c.sent.size())), c.sent) << c.what;
    if (s != ZEL_OK) {
      EXPECT_EQ(t.size(), c.sent.size()) << c.what << ": nothing after the failed init but the close "
                                         << ::testing::PrintToString(t);
      ASSERT_FALSE(events_.empty()) << c.what;
      EXPECT_EQ(events_.back(), (zeltest::Event{ZEL_EV_FAILED, c.status})) << c.what;
    }
  }
}

// Virtual time stands still while the modem has a command to act on: a modem thread slow to run
// answers within any wait, however long it takes in real time.
TEST_F(Modem, AModemSlowToRunStillAnswersInTime) {
  peer::ModemOptions o;
  o.stallRealMs = 400;
  StartModem(o);
  ComPort* port = ComOpen(kCom, 0, 0, 0);
  ASSERT_NE(port, nullptr);
  const uint32_t start = clock_.Peek();
  EXPECT_EQ(ModemCommand(port, "ATE0", 0.5f, true), ZEL_MODEM_OK);
  EXPECT_EQ(ModemReadRegister(port, 7, 0.5f), 50);
  EXPECT_LT(clock_.Peek() - start, 2000u) << "the stalls took no virtual time";
  ComClose(port);
}

TEST_F(Modem, TestRunsTheInitWithoutReadingRegisters) {
  StartModem({});
  cZelModem m;
  m.ComNumber = kCom;
  EXPECT_EQ(m.Test(), ZEL_OK);
  // The test closes the port when done, which drops DTR.
  EXPECT_EQ(Logged(3), (Transcript{"ATEQV1", "AT&FEQV1X4&C1S7=45", "<dtr>"}));
  cZelModem absent;
  absent.ComNumber = 9;
  zeltest::MapComPort(9, "/nonexistent/tty9");
  EXPECT_EQ(absent.Test(), ZEL_CANNOT_OPEN_DEVICE);
}

TEST_F(Modem, LearnsEscapeGuardCarrierWaitAndCommaPauseFromItsRegisters) {
  peer::ModemOptions o;
  o.registers = {{2, '!'}, {7, 45}, {8, 3}, {12, 25}};
  StartModem(o);
  cZelModem& m = Make("9,,5551234");
  // The number has two commas, and each adds a pause to the carrier wait: 65 + 2 * 2.1 gives 69.2
  // s from the defaults. The modem's values then give 45 + 5 = 50 s, 3 + 0.1 = 3.1 s a comma and
  // 56.2 s in all. S12 counts fiftieths of a second, so 25 is 0.5 s, and 0.1 s on top makes the
  // guard time 0.6 s.
  EXPECT_FLOAT_EQ(m.DialTimeout(), 65.0f + 2 * 2.1f) << "before the registers are read";
  ASSERT_EQ(m.Connect(), ZEL_OK);
  EXPECT_STREQ(m.EscapeSequence(), "!!!");
  EXPECT_FLOAT_EQ(m.CarrierWait(), 50.0f);
  EXPECT_FLOAT_EQ(m.CommaPause(), 3.1f);
  EXPECT_FLOAT_EQ(m.GuardTime(), 0.6f);
  EXPECT_FLOAT_EQ(m.DialTimeout(), 50.0f + 2 * 3.1f);
  m.Disconnect();
}

TEST_F(Modem, ReadsRegistersWithOrWithoutTheirLabelSaturatingLargeValues) {
  for (bool labelled : {false, true}) {
    peer::ModemOptions o;
    o.labelRegisters = labelled;
    o.registers = {{12, 40}, {8, 99999999}};
    StartModem(o);
    ComPort* port = ComOpen(kCom, 0, 0, 0);
    ASSERT_NE(port, nullptr);
    ModemCommand(port, "ATE0", 2.0f, true);
    EXPECT_EQ(ModemReadRegister(port, 12, 2.0f), 40) << labelled;
    EXPECT_EQ(ModemReadRegister(port, 7, 2.0f), 50) << labelled;
    EXPECT_EQ(ModemReadRegister(port, 8, 2.0f), 32767) << labelled;
    EXPECT_EQ(ModemReadRegister(port, 10000, 2.0f), -1);
    ComClose(port);
    modem_->Stop();
  }
}

TEST_F(Modem, DialOutcomes) {
  // "CONNECT 9600" is 12 characters and the blanks bring it to 52, so "/ARQ" starts beyond the 50
  // that are matched and the link counts as not reliable.
  const std::string longLine = "CONNECT 9600" + std::string(40, ' ') + "/ARQ";
  // A CARRIER line takes precedence over the speed in CONNECT (26400 over 115200), and a PROTOCOL
  // line can make a link reliable though CONNECT says NONE. A CONNECT whose carrier is missing
  // fails with a status but without a closing event, so the check of the carriage return after the
  // dial skips that row.
  struct Dial {
    const char* what;
    peer::DialScript script;
    ZelStatus status;
    std::vector<int> events;
    int32_t speed;
    bool reliable;
  } dials[] = {
      {"ARQ", {{}, "CONNECT 28800/ARQ/V34/LAPM/V42BIS"}, ZEL_OK, {1, 3, 2, 4}, 28800, true},
      {"NONE", {{}, "CONNECT 9600/NONE"}, ZEL_OK, {1, 3, 2, 4}, 9600, false},
      {"PROTOCOL line", {{"PROTOCOL: LAPM"}, "CONNECT 9600/NONE"}, ZEL_OK, {1, 3, 2, 4}, 9600, true},
      {"CARRIER line", {{"CARRIER 26400"}, "CONNECT 115200"}, ZEL_OK, {1, 3, 2, 4}, 26400, false},
      {"matched on 50 characters", {{}, longLine}, ZEL_OK, {1, 3, 2, 4}, 9600, false},
      {"BUSY", {{}, "BUSY"}, ZEL_MODEM_BUSY, {1, 3, 2, 7}, 0, false},
      {"NO CARRIER", {{}, "NO CARRIER"}, ZEL_MODEM_NO_CARRIER, {1, 3, 2, 7}, 0, false},
      {"NO DIALTONE", {{}, "NO DIALTONE"}, ZEL_MODEM_NO_DIALTONE, {1, 3, 2, 7}, 0, false},
      {"NO DIAL TONE", {{}, "NO DIAL TONE"}, ZEL_MODEM_NO_DIALTONE, {1, 3, 2, 7}, 0, false},
      {"NO ANSWER", {{}, "NO ANSWER"}, ZEL_MODEM_NO_ANSWER, {1, 3, 2, 7}, 0, false},
      {"ERROR", {{}, "ERROR"}, ZEL_MODEM_ERROR, {1, 3, 2, 7}, 0, false},
      {"silence", {{}, ""}, ZEL_DEVICE_TIMEOUT, {1, 3, 2, 7}, 0, false},
      {"CONNECT without carrier", {{}, "CONNECT 9600", 0, false}, ZEL_MODEM_NO_CARRIER, {1, 3, 2}, 0, false},
  };
  for (const Dial& d : dials) {
    peer::ModemOptions o;
    o.numbers["5551234"] = d.script;
    StartModem(o);
    cZelModem m;
    m.ComNumber = kCom;
    m.SetPhoneNumber("5551234");
    m.FollowConnectSpeed = 0;
    events_.clear();
    const uint32_t start = clock_.Peek();
    EXPECT_EQ(m.Connect(), d.status) << d.what;
    std::vector<zeltest::Event> events;  // only the failure carries a code
    for (int e : d.events) events.push_back({e, e == ZEL_EV_FAILED ? d.status : 0});
    EXPECT_EQ(events_, events) << d.what;
    if (d.status == ZEL_OK) {
      EXPECT_EQ(m.ConnectSpeed(), d.speed) << d.what;
      EXPECT_EQ(m.IsReliable(), d.reliable) << d.what;
      EXPECT_EQ(m.State(), ZEL_CALLING);
      m.Disconnect();
    } else {
      EXPECT_EQ(m.State(), ZEL_CLOSED) << d.what;
      // ComOpen refuses a port that is in use, so getting one here shows that the failed Connect
      // let go of it.
      ComPort* p = ComOpen(kCom, 0, 0, 0);
      EXPECT_NE(p, nullptr) << d.what << ": the port is closed";
      ComClose(p);
    }
    if (d.script.result.empty()) {
      EXPECT_GE(clock_.Peek() - start, 50000u) << "the dial time-out: S7 45 + 5 s";
    }
    Transcript t = modem_->Transcript();
    auto dial = std::find(t.begin(), t.end(), "ATDT5551234");
    ASSERT_NE(dial, t.end()) << d.what;
    if (d.status != ZEL_OK && d.events.back() == ZEL_EV_FAILED) {
      ASSERT_NE(dial + 1, t.end()) << d.what;
      // With no result the modem is still dialling when the carriage return arrives, and logs an
      // abort; after a result such as BUSY it is an empty command line.
      EXPECT_EQ(dial[1], d.script.result.empty() ? "<abort>" : "<cr>") << d.what << ": the CR after a failed dial";
    }
    modem_->Stop();
  }
}

TEST_F(Modem, FollowsTheConnectSpeedWhenAsked) {
  for (uint8_t follow : {1, 0}) {
    peer::ModemOptions o;
    o.numbers["5551234"] = {{}, "CONNECT 28800/ARQ"};
    StartModem(o);
    cZelModem m;
    m.ComNumber = kCom;
    m.SetPhoneNumber("5551234");
    m.FollowConnectSpeed = follow;
    ASSERT_EQ(m.Connect(), ZEL_OK);
    // The device still holds the port, so ComOpen would return null. Line settings belong to the
    // terminal and not to a descriptor, so a second plain open sees the speed in use.
    int fd = open(zel::SerialDevicePath(kCom).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_EQ(zel::SerialSpeed(fd), follow ? 28800 : 9600);
    close(fd);
    EXPECT_EQ(m.ConnectSpeed(), 28800);
    m.Disconnect();
    modem_->Stop();
  }
}

TEST_F(Modem, ACancelWhileDiallingStopsTheDial) {
  peer::ModemOptions o;
  o.otherNumbers = {{}, ""};
  StartModem(o);
  cZelModem& m = Make();
  bool dialling = false;
  // This replaces the fixture's recorder, so events_ gets nothing more in this test. The pointer
  // to the local flag stays registered until TearDown clears the callback.
  ZelSetProgressProc([](int e, int, void* user) { if (e == ZEL_EV_DIALLING) *static_cast<bool*>(user) = true; return 0; },
                     &dialling);
  int looks = 0;
  // Looks are counted from the dialling event on, so the 51st one cancels: late enough for the
  // dial to be under way, and not during the init.
  cancel_ = [&] { return dialling && ++looks > 50; };
  EXPECT_EQ(m.Connect(), ZEL_USER_CANCEL);
  // back() on an empty vector is undefined, so wait for a first entry before the next check uses
  // it.
  Transcript t = Logged(1);
  EXPECT_TRUE(zeltest::Eventually([&] { return modem_->Transcript().back() == "<abort>"; }));
  EXPECT_EQ(m.State(), ZEL_CLOSED);
}

TEST_F(Modem, RefusesCommandTextInTheNumberBeforeAnyByteIsWritten) {
  StartModem({});
  // A command separator, a line end and a number that is too long all give the same status, while
  // a device with no number at all reports that it isn't initialised.
  for (const std::string& number : {std::string("555;ATZ"), std::string("555\rATH"), std::string(128, '1')}) {
    cZelModem m;
    m.ComNumber = kCom;
    m.SetPhoneNumber(number.c_str());
    EXPECT_EQ(m.Connect(), ZEL_TAPI_INVALID_PHONE_NUMBER);
  }
  EXPECT_TRUE(modem_->Transcript().empty());
  EXPECT_EQ(std::u16string(ZelStatusText(ZEL_TAPI_INVALID_PHONE_NUMBER)), u"Invalid phone number");
  cZelModem none;
  EXPECT_EQ(none.Connect(), ZEL_NOT_INITIALIZED) << "no number";
}

TEST_F(Modem, HangsUpWithEscapeAndAth) {
  StartModem({});
  cZelModem& m = Make();
  ASSERT_EQ(m.Connect(), ZEL_OK);
  events_.clear();
  EXPECT_EQ(m.Disconnect(), ZEL_OK);
  EXPECT_EQ(EventNumbers(), (std::vector<int>{ZEL_EV_HANGING_UP, ZEL_EV_IDLE}));
  // Disconnect can return before the modem's thread has logged the close, so the last entry is
  // waited for before the order is compared.
  ASSERT_TRUE(zeltest::Eventually([&] {
    const Transcript t = modem_->Transcript();
    return !t.empty() && t.back() == "<dtr>";
  })) << "the close drops DTR";
  Transcript t = modem_->Transcript();
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(Transcript(t.end() - 4, t.end()), (Transcript{"<escape>", "ATH", "<hangup>", "<dtr>"}));
  EXPECT_EQ(m.Disconnect(), ZEL_OK) << "nothing open";
}

TEST_F(Modem, AModemThatKeepsItsCarrierIsTriedWithRisingGuardTimes) {
  // The tries start from the guard time learned from S12, 1.1 s for 50 and 0.6 s for 25; the
  // shorter start leaves room for a third try.
  struct Case {
    int s12;
    int tries;
  } cases[] = {{50, 2}, {25, 3}};
  for (const Case& c : cases) {
    peer::ModemOptions o;
    // A modem that stays online takes the hang-up as data: three escape characters and the four of
    // "ATH\r" make 7 bytes a try, so 14 and 21 in all.
    o.keepCarrier = true;
    o.registers = {{12, c.s12}};
    StartModem(o);
    cZelModem m;
    m.ComNumber = kCom;
    m.SetPhoneNumber("1");
    ASSERT_EQ(m.Connect(), ZEL_OK);
    const float stored = m.GuardTime();
    EXPECT_EQ(m.Disconnect(), ZEL_DEVICE_TIMEOUT) << c.s12;
    // Each try sends the escape and "ATH\r" into the call.
    EXPECT_TRUE(zeltest::Eventually([&] { return modem_->DataBytes() == static_cast<size_t>(7 * c.tries); }))
        << c.s12 << ": " << modem_->DataBytes();
    EXPECT_FLOAT_EQ(m.GuardTime(), stored) << "the stored guard time is unchanged";
    ComPort* p = ComOpen(kCom, 0, 0, 0);
    EXPECT_NE(p, nullptr) << "the port is closed all the same";
    ComClose(p);
    modem_->Stop();
  }
}

TEST_F(Modem, ALostCarrierFailsTheNextWriteWithNoCarrier) {
  StartModem({});
  cZelModem& m = Make();
  ASSERT_EQ(m.Connect(), ZEL_OK);
  std::string page(1000, 'p');
  EXPECT_EQ(m.Write(page.data(), 1000, 5.0f, 0), 1000);
  modem_->DropCarrier();
  // Without this wait the write could run before the modem's thread has dropped the carrier, and
  // still succeed.
  ASSERT_TRUE(zeltest::Eventually([&] { return !modem_->InCall(); }));
  EXPECT_EQ(m.Write(page.data(), 1000, 5.0f, 1), ZEL_MODEM_NO_CARRIER);
  EXPECT_EQ(std::u16string(ZelStatusText(ZEL_MODEM_NO_CARRIER)), u"No Carrier");
}

}  // namespace

namespace {

// The modem's answers on a bare pseudo-terminal, written by the test.
class ModemAnswers : public zeltest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    zeltest::MapComPort(5, pty_.slavePath());
    port_ = ComOpen(5, 0, 0, 0);
    ASSERT_NE(port_, nullptr);
  }
  void TearDown() override {
    // ComClose takes a null port, so this also holds when the open in SetUp failed.
    ComClose(port_);
    zel::ClearLineSignals(pty_.slavePath());
    DeviceTest::TearDown();
  }
  void Answer(const std::string& text) { ASSERT_EQ(write(pty_.master(), text.data(), text.size()), static_cast<ssize_t>(text.size())); }

  zeltest::PtyPair pty_;
  ComPort* port_ = nullptr;
};

TEST_F(ModemAnswers, ConnectAndCarrierSpeedsSaturate) {
  Answer("\r\nCARRIER 77777777777777\r\nCONNECT 99999999999999/ARQ\r\n");
  ZelModemAnswer a;
  // There is no command text to send, so the call just reads the queued lines: CARRIER is stored
  // and the wait goes on until CONNECT ends it. Both numbers exceed 2147483647 and are held there.
  EXPECT_EQ(ModemCommand(port_, nullptr, 1.0f, true, &a), ZEL_MODEM_CONNECT);
  EXPECT_EQ(a.connectSpeed, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(a.carrierSpeed, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(a.reliable, 1);
}

TEST_F(ModemAnswers, ALineThatNeverGoesQuietEndsTheWaits) {
  std::atomic<bool> stop{false};
  std::thread chatter([&] {
    while (!stop)
      if (write(pty_.master(), "x", 1) != 1) std::this_thread::yield();
  });
  EXPECT_EQ(ModemCommand(port_, nullptr, 1.0f, true), ZEL_MODEM_NOTHING);
  // An hour is allowed, yet the call has to come back while the x's keep arriving, and -1 tells
  // that no register value was found.
  EXPECT_EQ(ModemReadRegister(port_, 7, 3600.0f), -1);
  stop = true;
  chatter.join();
}

}  // namespace
