// Calls on a line over the simulated modem: the call states reach the owning thread's pump in order,
// the connected port is handed over, and a closed line's notifications are dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "hayes_modem.h"
#include "lineconfig.h"
#include "serial_ports.h"
#include "zelhooks.h"
#include "zelserial.h"
#include "zeltapi.h"

namespace {

// One notification as the callback got it, together with the thread it ran on, so that a test can
// check who delivered it.
struct Note {
  DWORD message, p1, p2;
  DWORD_PTR instance;
  std::thread::id thread;
};
// Global because the callback is a plain function and cannot reach the fixture. It has no lock:
// notifications are delivered inside the owner's pump, on the test's own thread, and the first
// test checks this.
std::vector<Note> g_notes;

void Record(DWORD, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR) {
  g_notes.push_back({message, static_cast<DWORD>(p1), static_cast<DWORD>(p2), instance, std::this_thread::get_id()});
}

class LineCall : public ::testing::Test {
 protected:
  // The modem has no service behind it. It starts before the line is added, since the line needs
  // the path that Start returns. The init string belongs to the line, and the value 0x1234 passed
  // to lineOpen should come back as the instance in every notification.
  void Start(peer::ModemOptions options, const std::string& init = "") {
    modem_ = std::make_unique<peer::HayesModem>(nullptr, std::move(options));
    zeltest::AddLine(0, "Sim modem", 77, modem_->Start(), init);
    g_notes.clear();
    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&app_, nullptr, Record, "Vorlan", &count), 0);
    ASSERT_EQ(lineOpen(app_, 0, &line_, ZEL_LINE_API_VERSION, 0, 0x1234, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM,
                       nullptr), 0);
  }
  // The line layer shuts down first, while the modem is still there to be hung up. The checks
  // cover a Start that failed half way.
  void TearDown() override {
    if (app_) lineShutdown(app_);
    if (modem_) modem_->Stop();
  }
  // Returns a positive request id when the call is taken on, or a negative LINEERR code. The
  // minimum rate of 2400 is what makes a 1200 connection count as a failure.
  LONG Call(const char* number, DWORD minRate = 2400) {
    LINECALLPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwMinRate = minRate;
    params.dwMediaMode = LINEMEDIAMODE_DATAMODEM;
    return lineMakeCall(line_, &call_, number, 0, &params);
  }
  // Pumps until a call state in states arrives (or 5 s pass); the call states seen, in order.
  std::vector<DWORD> PumpUntil(DWORD last) {
    // Waits in real time. The notes are not cleared, so a state that was already recorded ends the
    // wait after one pump. On a time-out the states seen so far are returned, and the caller's
    // comparison shows what is missing.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      zel::PumpMessages();
      for (const Note& n : g_notes)
        if (n.message == LINE_CALLSTATE && n.p1 == last) return States();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return States();
  }
  static std::vector<DWORD> States() {
    std::vector<DWORD> s;
    for (const Note& n : g_notes)
      if (n.message == LINE_CALLSTATE) s.push_back(n.p1);
    return s;
  }
  // Takes the first match, so the notes must be cleared between calls or an older call's mode is
  // returned. 0 means that the state never came.
  static DWORD ModeOf(DWORD state) {
    for (const Note& n : g_notes)
      if (n.message == LINE_CALLSTATE && n.p1 == state) return n.p2;
    return 0;
  }

  // What lineGetID gives for the call's data-modem class: its status, the size of its string, and the
  // connected port's descriptor in it (a duplicate the caller closes), -1 when none came.
  struct DataModemId {
    LONG rc;
    DWORD stringSize;
    int32_t fd;
  };
  // Each successful call yields a new duplicate descriptor, so callers must close every one they
  // get.
  DataModemId CallDataModemId() const {
    std::vector<uint8_t> b(1048, 0);
    auto* id = reinterpret_cast<VARSTRING*>(b.data());
    id->dwTotalSize = static_cast<DWORD>(b.size());
    DataModemId got{lineGetID(0, 0, call_, LINECALLSELECT_CALL, id, ZEL_LINE_DATAMODEM_CLASS), 0, -1};
    if (got.rc != 0) return got;
    got.stringSize = id->dwStringSize;
    // The offset counts from the start of the structure. The descriptor is copied out by memcpy
    // because nothing promises that it is aligned, and only if the string is long enough to hold
    // it.
    if (got.stringSize >= sizeof got.fd) std::memcpy(&got.fd, b.data() + id->dwStringOffset, sizeof got.fd);
    return got;
  }

  // Declared first, so the registry outlives the modem and the handles below.
  zeltest::ScopedRegistry reg_;
  std::unique_ptr<peer::HayesModem> modem_;
  HLINEAPP app_ = 0;
  HLINE line_ = 0;
  HCALL call_ = 0;
};

TEST_F(LineCall, AConnectedCallHandsOverThePortOnTheOwnersThread) {
  Start({});
  const LONG request = Call("5551234");
  ASSERT_GT(request, 0);
  EXPECT_TRUE(g_notes.empty()) << "nothing is delivered before the owner pumps";
  EXPECT_EQ(PumpUntil(LINECALLSTATE_CONNECTED),
            (std::vector<DWORD>{LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING,
                                LINECALLSTATE_CONNECTED}));
  ASSERT_FALSE(g_notes.empty());
  // The reply carrying the request id comes before any call state.
  EXPECT_EQ(g_notes.front().message, LINE_REPLY);
  EXPECT_EQ(g_notes.front().p1, static_cast<DWORD>(request));
  for (const Note& n : g_notes) {
    EXPECT_EQ(n.instance, 0x1234u);
    EXPECT_EQ(n.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(modem_->Transcript(), (std::vector<std::string>{"ATEQV1", "AT&FEQV1X4&C1", "ATDT5551234"}));

  const DataModemId id = CallDataModemId();
  ASSERT_EQ(id.rc, 0);
  ASSERT_GE(id.stringSize, 4u);
  const int32_t fd = id.fd;
  ASSERT_GE(fd, 0);
  const std::string ping = "ping";
  ASSERT_EQ(zel::SerialWrite(fd, ping.data(), 4, 1000), 4);
  char got[8] = {};
  int32_t n = 0;
  // The modem echoes the data, possibly in pieces, so the loop collects until four bytes are in or
  // 50 reads are spent.
  for (int i = 0; i < 50 && n < 4; ++i) n += zel::SerialRead(fd, got + n, 4 - n, {});
  EXPECT_EQ(std::string(got, static_cast<size_t>(n)), "ping") << "the data reach the caller, not the worker";
  close(fd);

  // A VARSTRING header takes 24 bytes, so 30 leave only six for the string. The call still returns
  // 0; the caller learns of the shortage from a needed size above 30 and an empty string.
  std::vector<uint8_t> small(30, 0);
  auto* tight = reinterpret_cast<VARSTRING*>(small.data());
  tight->dwTotalSize = 30;
  ASSERT_EQ(lineGetID(0, 0, call_, LINECALLSELECT_CALL, tight, ZEL_LINE_DATAMODEM_CLASS), 0);
  EXPECT_GT(tight->dwNeededSize, 30u);
  EXPECT_EQ(tight->dwStringSize, 0u);

  // Closing the duplicate descriptor did not end the call, so the carrier loss is what brings the
  // normal disconnect.
  modem_->DropCarrier();
  EXPECT_EQ(PumpUntil(LINECALLSTATE_IDLE).back(), LINECALLSTATE_IDLE);
  EXPECT_EQ(ModeOf(LINECALLSTATE_DISCONNECTED), LINEDISCONNECTMODE_NORMAL);
}

TEST_F(LineCall, EachDialFailureEndsInItsDisconnectModeAndIdle) {
  peer::ModemOptions o;
  o.numbers["1"] = {{}, "BUSY"};
  o.numbers["2"] = {{}, "NO ANSWER"};
  o.numbers["3"] = {{}, "NO DIAL TONE"};
  o.numbers["4"] = {{}, "NO CARRIER"};
  o.numbers["5"] = {{}, "CONNECT 1200"};  // below the minimum rate
  struct Case {
    const char* number;
    DWORD mode;
  } cases[] = {{"1", LINEDISCONNECTMODE_BUSY},
               {"2", LINEDISCONNECTMODE_NOANSWER},
               {"3", LINEDISCONNECTMODE_NODIALTONE},
               {"4", LINEDISCONNECTMODE_NORMAL},
               {"5", LINEDISCONNECTMODE_UNAVAIL}};
  Start(o);
  for (const Case& c : cases) {
    // Without this, PumpUntil would return at once on the previous call's idle state and ModeOf
    // would find its mode.
    g_notes.clear();
    ASSERT_GT(Call(c.number), 0);
    std::vector<DWORD> states = PumpUntil(LINECALLSTATE_IDLE);
    ASSERT_FALSE(states.empty()) << c.number;
    EXPECT_EQ(states.back(), LINECALLSTATE_IDLE) << c.number;
    EXPECT_EQ(ModeOf(LINECALLSTATE_DISCONNECTED), c.mode) << c.number;
    EXPECT_EQ(std::count(states.begin(), states.end(), LINECALLSTATE_CONNECTED), 0) << c.number;
    // A new call needs a fresh line.
    ASSERT_EQ(lineClose(line_), 0);
    ASSERT_EQ(lineOpen(app_, 0, &line_, ZEL_LINE_API_VERSION, 0, 0x1234, LINECALLPRIVILEGE_NONE,
                       LINEMEDIAMODE_DATAMODEM, nullptr), 0);
  }
}

TEST_F(LineCall, AModemThatRefusesTheInitStringNeverDials) {
  Start({}, "ATZ9&Y");
  ASSERT_GT(Call("5551234"), 0);
  // No dialling state appears, and the transcript stops at the refused string. That string stands
  // where the first test has the default "AT&FEQV1X4&C1".
  EXPECT_EQ(PumpUntil(LINECALLSTATE_IDLE), (std::vector<DWORD>{LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE}));
  EXPECT_EQ(modem_->Transcript(), (std::vector<std::string>{"ATEQV1", "ATZ9&Y"}));
}

TEST_F(LineCall, ASilentDialEndsAtTheConfiguredTimeOutWithTheDialStopped) {
  peer::ModemOptions o;
  o.otherNumbers = {{}, ""};
  Start(o);
  zeltapi::LineConfig c;
  // One second fits well inside the five that PumpUntil allows, so the line's own time-out has to
  // end the call.
  c.dialTimeoutSeconds = 1;
  std::vector<uint8_t> bytes = zeltapi::EncodeLineConfig(c);
  ASSERT_EQ(lineSetDevConfig(0, bytes.data(), static_cast<DWORD>(bytes.size()), ZEL_LINE_DATAMODEM_CLASS), 0);
  lineShutdown(app_);  // the configuration is read when a call is set up from the app's lines
  DWORD count = 0;
  ASSERT_EQ(lineInitialize(&app_, nullptr, Record, "Vorlan", &count), 0);
  ASSERT_EQ(lineOpen(app_, 0, &line_, ZEL_LINE_API_VERSION, 0, 0x1234, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM,
                     nullptr), 0);
  ASSERT_GT(Call("5551234"), 0);
  EXPECT_EQ(PumpUntil(LINECALLSTATE_IDLE).back(), LINECALLSTATE_IDLE);
  EXPECT_EQ(ModeOf(LINECALLSTATE_DISCONNECTED), LINEDISCONNECTMODE_UNAVAIL);
  EXPECT_TRUE(zeltest::Eventually([&] { return modem_->Transcript().back() == "<abort>"; })) << "a byte stops the dial";
}

TEST_F(LineCall, RefusesUnsafeNumbersAndASecondCallBeforeAnyByteIsWritten) {
  Start({});
  // A carriage return would end the dial command and let the rest run as a new one; a semicolon
  // sends a Hayes modem back to command mode after dialling. The 128 digits below are refused for
  // length alone.
  EXPECT_EQ(Call("555\rATZ"), LINEERR_INVALADDRESS);
  EXPECT_EQ(Call("555;ATZ"), LINEERR_INVALADDRESS);
  EXPECT_EQ(Call(std::string(128, '5').c_str()), LINEERR_INVALADDRESS);
  LINECALLPARAMS voice{};
  voice.dwTotalSize = sizeof voice;
  voice.dwMediaMode = 0x4;
  EXPECT_EQ(lineMakeCall(line_, &call_, "5551234", 0, &voice), LINEERR_INVALCALLPARAMS);
  // An empty transcript proves that the refusals came before the modem was touched at all.
  EXPECT_TRUE(modem_->Transcript().empty());
  ASSERT_GT(Call("5551234"), 0);
  // The first call is still being set up and nothing has been pumped, yet the line already counts
  // as taken.
  EXPECT_EQ(Call("5551234"), LINEERR_CALLUNAVAIL);
}

TEST_F(LineCall, AClosedLinesQueuedNotificationsAreDropped) {
  Start({});
  ASSERT_GT(Call("5551234"), 0);
  // Let the worker post everything up to CONNECTED without pumping: the port is handed over with CONNECTED.
  ASSERT_TRUE(zeltest::Eventually([&] { return modem_->InCall(); }));
  int32_t fd = -1;
  // The descriptor stays -1 until the port is handed over, so a valid one shows that CONNECTED has
  // been posted. The loop stops at the first one, which leaves a single descriptor to close.
  ASSERT_TRUE(zeltest::Eventually([&] { return (fd = CallDataModemId().fd) >= 0; }));
  close(fd);
  ASSERT_EQ(lineClose(line_), 0);
  zel::PumpMessages();
  // Nothing was pumped before the line closed, so any note here would be one that outlived its
  // line.
  EXPECT_TRUE(g_notes.empty());
  EXPECT_TRUE(zeltest::Eventually([&] { return !modem_->InCall(); })) << "closing the line hangs up";
}

}  // namespace
