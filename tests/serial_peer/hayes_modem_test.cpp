// The simulated Hayes modem as a client's port sees it: commands, registers, dial scripts, data mode,
// escape after guard silence and hang-up.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "eventually.h"
#include "hayes_modem.h"
#include "paging_service.h"
#include "zelserial.h"

namespace {

using Transcript = std::vector<std::string>;

class ModemSim : public ::testing::Test {
 protected:
  void Open(peer::ModemOptions options = {}, peer::PagingService* service = nullptr) {
    // emplace does not overwrite, so a test that sets register 12 itself keeps its own value. The
    // register counts in fiftieths of a second: 5 times 20 ms is 100 ms.
    options.registers.emplace(12, 5);  // 100 ms guard keeps the escape tests short
    modem_ = std::make_unique<peer::HayesModem>(service, options);
    // The modem has to be started first, because Start gives the path of the port the client then
    // opens.
    path_ = modem_->Start();
    fd_ = zel::SerialOpen(path_, 9600);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    // The client's end is closed before the modem is stopped. The descriptor is still -1 if Open
    // was never reached or failed.
    if (fd_ >= 0) zel::SerialClose(fd_);
    if (modem_) modem_->Stop();
  }
  void Send(const std::string& s) { ASSERT_EQ(zel::SerialWrite(fd_, s.data(), static_cast<int32_t>(s.size()), 1000), static_cast<int32_t>(s.size())); }
  // Reads until the text received ends with tail (or 2 s pass); returns everything received.
  std::string ReadUntil(const std::string& tail) {
    // Running out of time is not reported as such: the caller gets what did arrive and its
    // comparison shows the difference. The tail must be the last thing received, so bytes that
    // follow it in the same read keep the loop going.
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end &&
           (got.size() < tail.size() || got.compare(got.size() - tail.size(), tail.size(), tail) != 0)) {
      char buf[256];
      int32_t n = zel::SerialRead(fd_, buf, sizeof buf, {});
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Nothing more arrives within 300 ms.
  std::string Quiet() {
    // It also serves as a pause: 300 ms is well over the 100 ms guard, so a "+++" sent after this
    // call counts as following silence.
    std::string got;
    char buf[256];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) {
      int32_t n = zel::SerialRead(fd_, buf, 8, {});
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int Carrier() { return zel::SerialCarrier(fd_); }

  std::unique_ptr<peer::HayesModem> modem_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(ModemSim, EchoesUntilE0AndAnswersInWords) {
  Open();
  Send("AT\r");
  // The echo returns the command with its carriage return, and the answer brings its own line
  // break in front, hence two returns in a row.
  EXPECT_EQ(ReadUntil("OK\r\n"), "AT\r\r\nOK\r\n");
  Send("ATEQV1\r");
  EXPECT_EQ(ReadUntil("OK\r\n"), "ATEQV1\r\r\nOK\r\n") << "the line that turns echo off is still echoed";
  Send("ATX4&C1\r");
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
  Send("ATV0\r");
  // With V0 the answer is a digit and a carriage return, with no line feeds around it.
  EXPECT_EQ(ReadUntil("0\r"), "0\r");
  // The commands on a line run from left to right: V1 has taken effect by the time Y is refused,
  // so the error comes in words again.
  Send("ATV1Y\r");
  EXPECT_EQ(ReadUntil("ERROR\r\n"), "\r\nERROR\r\n");
  Send("garbage+++AT&K3\r");
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n") << "what comes before AT is dropped";
  EXPECT_EQ(modem_->Transcript(), (Transcript{"AT", "ATEQV1", "ATX4&C1", "ATV0", "ATV1Y", "AT&K3"}));
}

TEST_F(ModemSim, SetsQueriesAndResetsRegisters) {
  Open();
  Send("ATE0S7=45S2=33\r");
  ReadUntil("OK\r\n");
  Send("ATS7?\r");
  // The value is padded to three digits and comes on a line of its own before the OK.
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\n045\r\n\r\nOK\r\n");
  // Register 2 was set by number and is compared as a character: 33 is the code of the exclamation
  // mark.
  EXPECT_EQ(modem_->Register(2), '!');
  Send("ATS12=999\r");
  ReadUntil("OK\r\n");
  // Too large a value is held at the limit and does not wrap, which would have given 231.
  EXPECT_EQ(modem_->Register(12), 255) << "a register holds one byte";
  // A bare AT and the rest of the line a pause later make one command.
  Send("AT");
  Quiet();
  Send("&F\r");
  ReadUntil("OK\r\n");
  // The factory reset undoes the 45 set at the start of the test.
  EXPECT_EQ(modem_->Register(7), 50);
  EXPECT_EQ(modem_->Transcript().back(), "AT&F");
}

TEST_F(ModemSim, LabelsRegisterAnswersAndRefusesFactoryResetOnCue) {
  peer::ModemOptions o;
  o.labelRegisters = true;
  o.errorToFactoryReset = true;
  o.registers[8] = 3;
  Open(o);
  Send("ATE0S8?\r");
  // The label pads the register number to two digits and the value to three.
  EXPECT_EQ(ReadUntil("OK\r\n"), "ATE0S8?\r\r\nS08=003\r\n\r\nOK\r\n");
  Send("AT&FE0\r");
  EXPECT_EQ(ReadUntil("ERROR\r\n"), "\r\nERROR\r\n");
}

TEST_F(ModemSim, FirstCommandLinesGoUnansweredOnCue) {
  peer::ModemOptions o;
  o.silentCommandLines = 2;
  Open(o);
  Send("ATE0\r");
  Send("ATE0\r");
  EXPECT_EQ(Quiet(), "") << "not even an echo";
  Send("ATE0\r");
  // The echo is still on, so the two swallowed lines were not carried out either: either of them
  // would have turned it off.
  EXPECT_EQ(ReadUntil("OK\r\n"), "ATE0\r\r\nOK\r\n");
}

TEST_F(ModemSim, DialsByScriptPerNumber) {
  peer::ModemOptions o;
  // A script holds the progress lines first, then the final result. The last member, given only
  // for 557, says whether the connection raises carrier.
  o.numbers["555"] = {{}, "BUSY"};
  o.numbers["556"] = {{"CARRIER 28800", "PROTOCOL: LAPM"}, "CONNECT 28800/ARQ"};
  o.numbers["557"] = {{}, "CONNECT 9600", 0, false};
  Open(o);
  Send("ATE0\r");
  ReadUntil("OK\r\n");
  EXPECT_EQ(Carrier(), 0);
  // The three calls dial with T, with P and with neither; the number is looked up without that
  // letter.
  Send("ATDT555\r");
  EXPECT_EQ(ReadUntil("BUSY\r\n"), "\r\nBUSY\r\n");
  EXPECT_FALSE(modem_->InCall());
  Send("ATDP556\r");
  EXPECT_EQ(ReadUntil("ARQ\r\n"), "\r\nCARRIER 28800\r\n\r\nPROTOCOL: LAPM\r\n\r\nCONNECT 28800/ARQ\r\n");
  EXPECT_TRUE(modem_->InCall());
  EXPECT_EQ(Carrier(), 1);
  Send("ping");
  EXPECT_EQ(ReadUntil("ping"), "ping") << "with no service behind it a call is a loopback";
  zel::SerialClose(fd_);
  // The modem notices the close on its own time, so the test waits for the call to end before it
  // opens the port again.
  ASSERT_TRUE(zeltest::Eventually([&] { return !modem_->InCall(); })) << "DTR dropped by the close hangs up";
  fd_ = zel::SerialOpen(path_, 9600);
  Send("ATD557\r");
  EXPECT_EQ(ReadUntil("9600\r\n"), "\r\nCONNECT 9600\r\n");
  EXPECT_EQ(Carrier(), 0) << "this CONNECT brings no carrier";
  Transcript t = modem_->Transcript();
  // The lost DTR is recorded ahead of the hang-up it causes. The echo stayed off through all this,
  // or the last answer would have begun with the command.
  EXPECT_EQ(t, (Transcript{"ATE0", "ATDT555", "ATDP556", "<dtr>", "<hangup>", "ATD557"}));
}

TEST_F(ModemSim, AByteWhileDiallingAbortsTheDial) {
  peer::ModemOptions o;
  // Used for numbers that have no script of their own; an empty result leaves the dial pending
  // with no answer.
  o.otherNumbers = {{}, ""};  // silence
  Open(o);
  Send("ATE0\r");
  ReadUntil("OK\r\n");
  Send("ATDT1234\r");
  EXPECT_EQ(Quiet(), "");
  // The lone carriage return is used up by the abort: it appears in the transcript as the abort
  // and not as a command.
  Send("\r");
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  Send("AT\r");
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(modem_->Transcript(), (Transcript{"ATE0", "ATDT1234", "<abort>", "AT"}));
}

TEST_F(ModemSim, EscapesOnlyAfterGuardSilenceAndHangsUpOnAth) {
  Open();
  Send("ATE0\r");
  ReadUntil("OK\r\n");
  Send("ATD1\r");
  ReadUntil("CONNECT 9600\r\n");
  Quiet();
  Send("x+++");  // no silence before the escape characters: they are data
  EXPECT_EQ(ReadUntil("x+++"), "x+++");
  // No OK came, so the modem is still in data mode. The wait also supplies the silence that makes
  // the next "+++" an escape.
  EXPECT_EQ(Quiet(), "");
  Send("+++");
  // The escape characters are not looped back, unlike the earlier ones that passed as data.
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(Carrier(), 1) << "the call stays up in command mode";
  Send("ATH\r");
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(Carrier(), 0);
  EXPECT_EQ(modem_->Transcript(), (Transcript{"ATE0", "ATD1", "<escape>", "ATH", "<hangup>"}));
}

TEST_F(ModemSim, AModemThatKeepsItsCarrierNeverLeavesDataMode) {
  peer::ModemOptions o;
  o.keepCarrier = true;
  Open(o);
  Send("ATE0\r");
  ReadUntil("OK\r\n");
  Send("ATD1\r");
  ReadUntil("CONNECT 9600\r\n");
  Quiet();
  Send("+++");
  // The same silence and characters that escape in the test above come back as data here, and so
  // does ATH below.
  EXPECT_EQ(ReadUntil("+++"), "+++");
  Quiet();
  Send("ATH\r");
  EXPECT_EQ(ReadUntil("ATH\r"), "ATH\r");
  EXPECT_EQ(Carrier(), 1);
  // The call can still be ended from the far side, which puts the modem back to reporting results.
  modem_->DropCarrier();
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(Carrier(), 0);
}

TEST_F(ModemSim, ACallReachesTheServicesDialInAndEndsWithTheHangUp) {
  peer::PagingService service;
  Open({}, &service);
  Send("ATE0\r");
  ReadUntil("OK\r\n");
  Send("ATD1\r");
  ReadUntil("CONNECT 9600\r\n");
  Send("\r");
  // The prompt comes from the service, which takes the place of the loopback: the carriage return
  // sent is not simply returned.
  EXPECT_EQ(ReadUntil("login ID="), "\r\nlogin ID=");
  Quiet();
  Send("+++");
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
  Send("ATH\r");
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
  EXPECT_FALSE(modem_->InCall());
}

}  // namespace
