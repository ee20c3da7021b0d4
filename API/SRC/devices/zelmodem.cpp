/*
 * Drives an AT-command modem over a COM port, from initialising and dialling through the data
 * phase to hanging up. Commands go out through ModemCommand, which also reads text lines back and
 * turns them into result codes that the class maps to statuses. Connect and Answer both go through
 * Open and end in Connected, which sets the line up for data. port_ is set while the port is open:
 * a failed attempt clears it, and so does Disconnect. The registers read after initialisation set
 * the escape characters, guard time and dial time-out that the later steps use.
 */
#include "devices/zelmodem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "link/zelcallbacks.h"
#include "link/zeldeadline.h"
#include "tick.h"

namespace {

constexpr int32_t kDialLimit = 2048;
constexpr int32_t kAnswerLimit = 1024;
constexpr size_t kMaxLine = 50;
constexpr int kMaxAnswerBytes = 4096;  // a line that never goes quiet ends the wait
constexpr float kCommandWrite = 2.0f;
constexpr float kCrWrite = 1.0f;
constexpr float kCommandWait = 2.0f;
constexpr float kEchoOffWait = 1.2f;
constexpr float kRecoveryWait = 4.0f;
constexpr float kHangUpWait = 10.0f;
constexpr float kCarrierAfterConnect = 5.0f;
constexpr uint32_t kSettleMs = 600;

// Result lines, matched in this order as a line's beginning.
struct ResultWord {
  const char* text;
  int code;
};
constexpr ResultWord kResults[] = {
    {"OK", ZEL_MODEM_OK},         {"CONNECT", ZEL_MODEM_CONNECT},       {"NO CARRIER", ZEL_MODEM_NOCARRIER},
    {"ERROR", ZEL_MODEM_ERRORCODE}, {"NO DIALTONE", ZEL_MODEM_NODIALTONE}, {"NO DIAL TONE", ZEL_MODEM_NODIALTONE},
    {"BUSY", ZEL_MODEM_BUSYCODE}, {"NO ANSWER", ZEL_MODEM_NOANSWER},     {"RING", ZEL_MODEM_RING},
};

// Error-correction tokens looked for in the rest of a CONNECT line, in this order.
constexpr const char* kReliableTokens[] = {" ARQ ", " EC ", " ECL ", " ECLC ", " LAP M ",
                                           " LAPM ", " MNP ", " REL ", " RELIABLE "};

// How each dial result becomes a status.
struct DialFailure {
  int result;
  ZelStatus status;
};
constexpr DialFailure kDialFailures[] = {
    {ZEL_MODEM_CANCELLED, ZEL_USER_CANCEL},       {ZEL_MODEM_WRITE_FAILED, ZEL_CANNOT_ACCESS_DEVICE},
    {ZEL_MODEM_NOTHING, ZEL_DEVICE_TIMEOUT},      {ZEL_MODEM_NOCARRIER, ZEL_MODEM_NO_CARRIER},
    {ZEL_MODEM_ERRORCODE, ZEL_MODEM_ERROR},       {ZEL_MODEM_NODIALTONE, ZEL_MODEM_NO_DIALTONE},
    {ZEL_MODEM_BUSYCODE, ZEL_MODEM_BUSY},         {ZEL_MODEM_NOANSWER, ZEL_MODEM_NO_ANSWER},
};

bool Begins(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

// A decimal number at the start of text (after blanks), saturating at the largest 32-bit value.
int32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t v = 0;
  // Saturating at every digit keeps v * 10 + 9 inside 64 bits however long the digit run is.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(v);
}

int32_t SecondsSince(uint32_t start) { return static_cast<int32_t>((zel::TickCount() - start) / 1000); }

}  // namespace

// Collects printable characters until a control character ends the line, then judges the line by
// its beginning. CONNECT or another final result returns at once; other lines are noted and the
// wait goes on. answer is filled on CONNECT and when the wait ends, but not when another final
// result returns.
int ModemCommand(ComPort* port, const char* command, float seconds, bool stopOnCancel, ZelModemAnswer* answer) {
  bool startSet = false;
  uint32_t start = 0;
  if (command) {
    // Drops leftovers of an earlier answer, which would otherwise be read as the answer to this
    // command.
    ComFlushInput(port);
    const auto length = static_cast<int32_t>(std::strlen(command));
    if (ComWrite(port, command, length, kCommandWrite) < length) return ZEL_MODEM_WRITE_FAILED;
    // Negative seconds let a command be built in pieces: "ATD", then "T", then the number go out
    // as one line, and the last piece brings the carriage return.
    if ((length == 0 || command[length - 1] != '\r') && seconds >= 0 && ComWrite(port, "\r", 1, kCrWrite) != 1)
      return ZEL_MODEM_WRITE_FAILED;
    ComDrain(port, kCommandWrite);
    start = zel::TickCount();
    startSet = true;
  }
  if (seconds < 0) return ZEL_MODEM_NOTHING;

  ZelModemAnswer got;
  bool protocolSeen = false;
  int result = ZEL_MODEM_NOTHING;
  uint32_t deadline = ZelDeadline(seconds);
  std::string line;
  for (int bytes = 0; bytes < kMaxAnswerBytes;) {
    char c = 0;
    if (ComRead(port, &c, 1) != 1) {
      if (ZelDeadlinePassed(deadline)) break;
      if (ZelCheckCancel()) {
        // With stopOnCancel false the wait goes on to the deadline, so a hang-up can still see its
        // OK; a later line replaces this result.
        result = ZEL_MODEM_CANCELLED;
        if (stopOnCancel) break;
      }
      continue;
    }
    ++bytes;
    deadline = ZelDeadline(seconds);
    if (c >= 0x20 && c < 0x7F) {
      if (line.size() < kMaxLine) line += c;
      continue;
    }
    if (line.empty()) continue;
    const ResultWord* word = nullptr;
    for (const ResultWord& w : kResults)
      if (Begins(line, w.text)) {
        word = &w;
        break;
      }
    if (word && word->code == ZEL_MODEM_CONNECT) {
      if (startSet) got.dialTime = SecondsSince(start);
      // For "CONNECT 9600/ARQ" rest is " 9600/ARQ": the speed becomes 9,600, the slash turns into
      // a blank, and with the blank added at the end " ARQ " is found.
      std::string rest = line.substr(std::strlen("CONNECT"));
      got.connectSpeed = LeadingNumber(rest);
      if (!protocolSeen) {
        for (char& ch : rest)
          if (std::ispunct(static_cast<unsigned char>(ch))) ch = ' ';
        rest += ' ';
        if (rest.find(" NONE ") != std::string::npos) {
          protocolSeen = true;
          got.reliable = 0;
        } else {
          for (const char* token : kReliableTokens)
            if (rest.find(token) != std::string::npos) {
              protocolSeen = true;
              got.reliable = 1;
              break;
            }
        }
      }
      if (answer) {
        answer->connectSpeed = got.connectSpeed;
        answer->carrierSpeed = got.carrierSpeed;
        answer->dialTime = got.dialTime;
        if (protocolSeen) answer->reliable = got.reliable;
      }
      return ZEL_MODEM_CONNECT;
    }
    if (word && word->code != ZEL_MODEM_RING) return word->code;
    if (word) {  // RING: the call is timed from here
      start = zel::TickCount();
      startSet = true;
    }
    // From here on a time-out reports -2 instead of -3: something answered, but gave no final
    // result. InitModem depends on the difference, as its recovery runs for -3 alone.
    result = ZEL_MODEM_NOT_FINAL;
    if (!protocolSeen && Begins(line, "PROTOCOL")) {
      protocolSeen = true;
      // The search starts behind the eight characters of PROTOCOL: "PROTOCOL: NONE" gives 0 and
      // "PROTOCOL: LAPM" gives 1.
      got.reliable = line.find("NONE", 8) == std::string::npos ? 1 : 0;
    } else if (!protocolSeen && Begins(line, "CARRIER")) {
      got.carrierSpeed = LeadingNumber(std::string_view(line).substr(7));
    }
    line.clear();
  }
  if (answer) {
    answer->carrierSpeed = got.carrierSpeed;
    if (protocolSeen) answer->reliable = got.reliable;
  }
  return result;
}

// Reads by its own matcher instead of by lines: the echo, the label, ERROR and OK are swallowed as
// patterns, and the first run of digits outside them is the value. "S07=045" gives 45, because the
// 07 goes with the label. Here seconds limits the whole answer, apart from the tail read at the
// end.
int16_t ModemReadRegister(ComPort* port, int32_t reg, float seconds) {
  if (reg < 0 || reg > 9999) return -1;
  char command[16];
  std::snprintf(command, sizeof command, "ATS%d?\r", static_cast<int>(reg));
  ModemCommand(port, command, -1, false);
  char label[16];
  std::snprintf(label, sizeof label, "S%02d=", static_cast<int>(reg));
  const std::string echo(command, std::strlen(command) - 1);
  struct Pattern {
    std::string text;
    bool ends;
  } patterns[] = {{echo, false}, {label, false}, {"ERROR", true}, {"OK", true}};

  const uint32_t deadline = ZelDeadline(seconds);
  int active = -1;
  size_t pos = 0;
  int32_t value = 0;
  int digits = 0;
  bool valueDone = false;
  bool ended = false;
  for (int bytes = 0; !ended && bytes < kMaxAnswerBytes && !ZelDeadlinePassed(deadline);) {
    if (ZelCheckCancel()) return -1;
    char c = 0;
    if (ComRead(port, &c, 1) != 1) continue;
    ++bytes;
    if (active >= 0) {
      if (c == patterns[active].text[pos]) {
        if (++pos == patterns[active].text.size()) {
          ended = patterns[active].ends;
          active = -1;
        }
        continue;
      }
      // After a mismatch the same character is tried again as a pattern's start or as a digit, so
      // it is not lost.
      active = -1;
    }
    bool started = false;
    for (int i = 0; i < 4 && !started; ++i)
      if (c == patterns[i].text[0]) {
        active = i;
        pos = 1;
        started = true;
      }
    if (started) continue;
    if (!valueDone && std::isdigit(static_cast<unsigned char>(c))) {
      value = std::min<int32_t>(value * 10 + (c - '0'), std::numeric_limits<int16_t>::max());
      ++digits;
    } else if (digits > 0) {
      valueDone = true;
    }
  }
  // The rest of the line, up to its line feed.
  for (int bytes = 0; bytes < kMaxAnswerBytes; ++bytes) {
    char c = 0;
    if (ComRead(port, &c, 1) != 1 || c == '\n') break;
  }
  return digits > 0 ? static_cast<int16_t>(value) : -1;
}

cZelModem::~cZelModem() { Disconnect(); }

void cZelModem::SetPhoneNumber(const char* number) {
  number_ = number ? std::optional<std::string>(number) : std::nullopt;
  registersRead_ = false;
}

void cZelModem::SetInitString(const char* init) {
  init_ = init ? std::optional<std::string>(init) : std::nullopt;
  registersRead_ = false;
}

// With the default waits and two commas the result is 65 + 2 x 2.1 = 69.2 seconds.
float cZelModem::DialTimeout() const {
  const auto commas = number_ ? std::count(number_->begin(), number_->end(), ',') : 0;
  return carrierWait_ + commaPause_ * static_cast<float>(commas);
}

ZelStatus cZelModem::SendInit(int& result) {
  if (init_) {
    // An init string without its own "AT" gets one sent ahead as a bare piece: "E0" reaches the
    // modem as "ATE0".
    if (!Begins(*init_, "AT") && !Begins(*init_, "at")) ModemCommand(port_, "AT", -1, true);
    result = ModemCommand(port_, init_->c_str(), kCommandWait, true);
  } else {
    result = ModemCommand(port_, kDefaultInit, kCommandWait, true);
    if (result == ZEL_MODEM_ERRORCODE) result = ModemCommand(port_, "ATEQV1S7=45\r", kCommandWait, true);
  }
  return result == ZEL_MODEM_CANCELLED ? ZEL_USER_CANCEL : ZEL_OK;
}

// On failure the port stays open; Open and Test close it. At most two rounds are made, the second
// after an escape and a hang-up.
ZelStatus cZelModem::InitModem() {
  if (!port_) return ZEL_NOT_INITIALIZED;
  if (init_ && !zel::IsSafeModemText(*init_, false)) return ZEL_CONNECT_FAILED;
  if (ModemCommand(port_, "ATEQV1\r", kEchoOffWait, true) == ZEL_MODEM_CANCELLED) return ZEL_USER_CANCEL;
  for (int retry = 0;; ++retry) {
    int result = 0;
    if (SendInit(result) != ZEL_OK) return ZEL_USER_CANCEL;
    if (result == ZEL_MODEM_OK) break;
    if (result != ZEL_MODEM_NOTHING || retry > 0) {
      if (result == ZEL_MODEM_WRITE_FAILED) return ZEL_CANNOT_ACCESS_DEVICE;
      if (result == ZEL_MODEM_ERRORCODE) return ZEL_MODEM_ERROR;
      return ZEL_CONNECT_FAILED;
    }
    // No answer at all: the modem may still be on line. Whatever the hang-up answers, the init string
    // goes again: a modem left without it would dial without busy detection.
    ModemCommand(port_, escape_, -1, true);
    // Sends nothing and listens for the guard time: the escape must be followed by silence, or a
    // modem in a call takes it as data. The silent time-out of the init string served as the pause
    // ahead of it.
    ModemCommand(port_, nullptr, guardTime_, true);
    result = ModemCommand(port_, "ATEQV1H\r", kRecoveryWait, true);
    zel::SleepTicks(kSettleMs);
    if (result == ZEL_MODEM_CANCELLED) return ZEL_USER_CANCEL;
  }
  // Comes after the init string, which may itself set registers, as the default does with S7=45.
  if (!registersRead_) ReadRegisters();
  return ZEL_OK;
}

// A register that cannot be read leaves its field as it was. registersRead_ is set all the same,
// so the modem is not asked again until the number or the init string is set anew.
void cZelModem::ReadRegisters() {
  const int16_t s2 = ModemReadRegister(port_, 2, kCommandWait);
  const int16_t s7 = ModemReadRegister(port_, 7, kCommandWait);
  const int16_t s8 = ModemReadRegister(port_, 8, kCommandWait);
  const int16_t s12 = ModemReadRegister(port_, 12, kCommandWait);
  if (s2 >= 1 && s2 <= 127) std::memset(escape_, s2, 3);
  // S7=45 gives 50 seconds: the modem's own wait runs out first, so its NO CARRIER can still be
  // read.
  if (s7 > 0) carrierWait_ = static_cast<float>(s7) + 5.0f;
  if (s8 > 0) commaPause_ = static_cast<float>(s8) + 0.1f;
  // S12 counts fiftieths of a second: 50 gives 50 x 0.02 + 0.1 = 1.1 seconds.
  if (s12 > 0) guardTime_ = static_cast<float>(s12) * 0.02f + 0.1f;
  registersRead_ = true;
}

void cZelModem::ClosePort() {
  ComClose(port_);
  port_ = nullptr;
  state_ = ZEL_CLOSED;
}

ZelStatus cZelModem::Fail(ZelStatus status) {
  ZelNotifyProgress(ZEL_EV_FAILED, status);
  ClosePort();
  return status;
}

ZelStatus cZelModem::Open(int32_t limit, int32_t state) {
  port_ = ComOpen(static_cast<int32_t>(ComNumber), limit, limit, static_cast<int32_t>(lineSpeed_));
  if (!port_) return ZEL_CANNOT_OPEN_DEVICE;
  state_ = state;
  ZelNotifyProgress(ZEL_EV_INITIALISING, 0);
  ZelStatus s = InitModem();
  if (s != ZEL_OK) return Fail(s);
  ZelNotifyProgress(ZEL_EV_PORT_OPENED, 0);
  return ZEL_OK;
}

// A CONNECT line is not enough: the carrier must also appear within 5 seconds, or the port is
// closed again.
ZelStatus cZelModem::Connected(const ZelModemAnswer& answer) {
  if (ComWaitCarrier(port_, kCarrierAfterConnect) != 0) {
    ClosePort();
    return ZEL_MODEM_NO_CARRIER;
  }
  int32_t speed = answer.connectSpeed;
  // A modem may switch its serial speed to that of the connection, and the port must then follow
  // or the bytes are garbled. With a line speed of 9,600, "CONNECT 2400" sets the port to 2,400; a
  // bare CONNECT gives 0 and changes nothing.
  if (FollowConnectSpeed && speed > 0 && speed != static_cast<int32_t>(lineSpeed_)) {
    int32_t now = ComSetBaud(port_, speed);
    if (now > 0) speed = now;
  }
  ComSetFlowControl(port_, 2);
  ZelNotifyProgress(ZEL_EV_CONNECTED, 0);
  // A carrier speed goes before the CONNECT speed: "CARRIER 14400" followed by "CONNECT 57600" is
  // reported as 14,400.
  connectSpeed_ = answer.carrierSpeed ? answer.carrierSpeed : speed;
  reliable_ = answer.reliable;
  dialTime_ = answer.dialTime;
  return ZEL_OK;
}

ZelStatus cZelModem::Connect() {
  connectSpeed_ = 0;
  reliable_ = 0;
  if (port_ || state_ != ZEL_CLOSED || !number_) return ZEL_NOT_INITIALIZED;
  // Nothing goes to the modem that could end the dial command and start another.
  if (!zel::IsSafeModemText(*number_, true)) return ZEL_TAPI_INVALID_PHONE_NUMBER;
  ZelStatus s = Open(kDialLimit, ZEL_CALLING);
  if (s != ZEL_OK) return s;
  // Taken after Open, because reading the registers may have changed the carrier wait and the
  // comma pause.
  const float timeout = DialTimeout();
  ZelNotifyProgress(ZEL_EV_DIALLING, 0);
  const char mode[2] = {dialMode_, '\0'};
  ModemCommand(port_, "ATD", -1, true);
  ModemCommand(port_, mode, -1, true);
  ZelModemAnswer answer;
  const int result = ModemCommand(port_, number_->c_str(), timeout, true, &answer);
  if (result == ZEL_MODEM_CONNECT) return Connected(answer);
  ZelStatus status = ZEL_CONNECT_FAILED;
  for (const DialFailure& f : kDialFailures)
    if (f.result == result) status = f.status;
  // A carriage return stops the modem dialling.
  int stopped = ModemCommand(port_, "\r", kCommandWait, false);
  // After a cancel a second carriage return goes out if the first drew no final result (codes 0 to
  // 8), since the modem may still be dialling.
  if (status == ZEL_USER_CANCEL && (stopped < ZEL_MODEM_OK || stopped > ZEL_MODEM_NOANSWER))
    ModemCommand(port_, "\r", kCommandWait, false);
  return Fail(status);
}

ZelStatus cZelModem::Answer() {
  connectSpeed_ = 0;
  reliable_ = 0;
  if (port_ || state_ != ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
  ZelStatus s = Open(kAnswerLimit, ZEL_ANSWERING);
  if (s != ZEL_OK) return s;
  if (ModemCommand(port_, "ATS0=1\r", 60.0f, true) == ZEL_MODEM_ERRORCODE) {
    ClosePort();
    return ZEL_CONNECT_FAILED;
  }
  ZelModemAnswer answer;
  // Listens without sending. RING lines renew this limit on silence, 3,600 seconds by default, and
  // restart the dial time.
  if (ModemCommand(port_, nullptr, answerWait_, true, &answer) != ZEL_MODEM_CONNECT) return Fail(ZEL_CONNECT_FAILED);
  return Connected(answer);
}

ZelStatus cZelModem::Disconnect() {
  if (!port_) {
    state_ = ZEL_CLOSED;
    return ZEL_OK;
  }
  ZelNotifyProgress(ZEL_EV_HANGING_UP, 0);
  ComDrain(port_, 1.0f);
  // Flow control goes off first, since a modem holding CTS down would keep the escape and ATH from
  // leaving.
  ComSetFlowControl(port_, 0);
  ZelStatus status = ZEL_OK;
  float guard = guardTime_;  // raised for this hang-up only
  while (ComWaitCarrier(port_, 0) == 0) {
    zel::SleepTicks(static_cast<uint32_t>(guard * 1000.0f + 0.5f));
    if (ComWaitCarrier(port_, 0) != 0) break;
    ModemCommand(port_, escape_, -1, false);
    ModemCommand(port_, nullptr, guard, false);
    if (ModemCommand(port_, "ATH\r", kHangUpWait, false) == ZEL_MODEM_OK) {
      zel::SleepTicks(kSettleMs);
      break;
    }
    // A failed round lengthens the pause: starting from 0.5 the tries use 0.5, 1.1001 and 2.1001
    // seconds, from the default 1.1 they use 1.1 and 2.1001. After that a time-out is reported,
    // and the port is closed all the same.
    if (guard < 1.1f) {
      guard = 1.1001f;
    } else if (guard < 2.1f) {
      guard = 2.1001f;
    } else {
      status = ZEL_DEVICE_TIMEOUT;
      break;
    }
  }
  // Turns automatic answering off again; otherwise the modem would go on picking up calls after
  // the port is closed.
  if (state_ == ZEL_ANSWERING) ModemCommand(port_, "ATS0=0\r", 1.0f, false);
  ClosePort();
  connectSpeed_ = 0;
  reliable_ = 0;
  ZelNotifyProgress(ZEL_EV_IDLE, 0);
  return status;
}

ZelStatus cZelModem::Flush() { return port_ ? ComPurge(port_) : ZEL_OK; }

// The count is of bytes handed to the port, so after the deadline it may include some still
// waiting in the output queue. With negative seconds, 100 bytes get 10 seconds.
int32_t ZelModemWrite(ComPort* port, const void* data, int32_t length, float seconds) {
  if (seconds < 0) seconds = 0.1f * static_cast<float>(length);
  const uint32_t deadline = ZelDeadline(seconds);
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t done = 0;
  for (;;) {
    if (done >= length && ComOutputPending(port) == 0) return done;
    if (ZelDeadlinePassed(deadline)) return done;
    if (ZelCheckCancel()) return ZEL_USER_CANCEL;
    if (done < length) {
      int32_t n = ComWriteSome(port, bytes + done, length - done);
      if (n < 0) return n;
      done += n;
    }
  }
}

int32_t ZelModemRead(ComPort* port, void* buffer, int32_t length, float seconds) {
  if (length == 0) return 0;
  const uint32_t deadline = ZelDeadline(seconds);
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  for (;;) {
    if (ZelCheckCancel()) return ZEL_USER_CANCEL;
    int32_t n = ComRead(port, bytes + got, length - got);
    if (n < 0) return n;
    got += n;
    if (got >= length || seconds <= 0 || ZelDeadlinePassed(deadline)) return got;
  }
}

int32_t cZelModem::Write(const void* data, int32_t length, float seconds, int32_t) {
  if (ComWaitCarrier(port_, 0) != 0) return ZEL_MODEM_NO_CARRIER;
  if (!port_) return ZEL_CONNECT_FAILED;
  return ZelModemWrite(port_, data, length, seconds);
}

int32_t cZelModem::Read(void* buffer, int32_t length, float seconds) {
  if (length == 0) return 0;
  if (!port_) return ZEL_CONNECT_FAILED;
  return ZelModemRead(port_, buffer, length, seconds);
}

ZelStatus cZelModem::Test() {
  if (port_) return ZEL_OK;
  port_ = ComOpen(static_cast<int32_t>(ComNumber), kDialLimit, kDialLimit, static_cast<int32_t>(lineSpeed_));
  if (!port_) return ZEL_CANNOT_OPEN_DEVICE;
  // InitModem reads the registers unless registersRead_ is set. Raising it skips those queries
  // during the test, and putting the old value back lets the next Connect read them if that is
  // still due.
  const bool held = registersRead_;
  registersRead_ = true;
  ZelStatus s = InitModem();
  registersRead_ = held;
  ComClose(port_);
  port_ = nullptr;
  return s;
}
