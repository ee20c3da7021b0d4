/*
 * Plays a modem on a pseudo-terminal, driven by one thread that runs a loop of polling, reading
 * and timed steps. Client bytes go to CommandByte, abort a dial, or go to DataByte, depending on
 * the mode. A complete command line reaches Execute, a dial waits in DialStep for its tick, and a
 * CONNECT makes EnterData start a service thread on a socket pair. Other threads talk to the loop
 * through atomics and two mutexes, and Quiet uses them to tell whether the loop has work left.
 */
#include "hayes_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>

#include "paging_service.h"
#include "pty_pair.h"
#include "tick.h"
#include "zelserial.h"

namespace peer {

namespace {

constexpr int kDialInMs = 60000;
// Further bytes of an overlong line are dropped; what was kept still runs at the carriage return.
constexpr size_t kMaxCommandLine = 255;

// Numbers for the non-verbose form. Result looks words up with at(), which throws on an unknown
// one, so a new word passed to Result needs an entry here.
const std::map<std::string, int>& ResultCodes() {
  static const std::map<std::string, int> codes = {{"OK", 0},         {"CONNECT", 1}, {"RING", 2},
                                                   {"NO CARRIER", 3}, {"ERROR", 4},   {"NO DIALTONE", 6},
                                                   {"BUSY", 7},       {"NO ANSWER", 8}};
  return codes;
}

// The unsigned difference stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 it is 32.
bool Since(uint32_t now, uint32_t then, uint32_t ms) { return now - then >= ms; }

}  // namespace

// A call in data mode: the modem's end of a socket pair whose other end the service serves.
struct HayesModem::Call {
  int modemFd = -1;
  int serviceFd = -1;
  std::atomic<bool> stop{false};
  std::thread service;

  // The order matters: raise stop, make the service's descriptor read as ended, join, and only
  // then close. Closing it earlier would free the number for another open while the service thread
  // still uses it.
  ~Call() {
    stop = true;
    // The service's end now reads as ended at once and takes what the service still writes.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0 && serviceFd >= 0) dup2(null, serviceFd);
    if (null >= 0) close(null);
    if (service.joinable()) service.join();
    if (serviceFd >= 0) close(serviceFd);
    if (modemFd >= 0) close(modemFd);
  }
};

HayesModem::HayesModem(PagingService* service, ModemOptions options)
    : service_(service), options_(std::move(options)) {
  Reset();
}

HayesModem::~HayesModem() { Stop(); }

std::string HayesModem::Start() {
  Stop();
  auto pty = std::make_shared<zeltest::PtyPair>();
  {
    std::lock_guard<std::mutex> g(masterMu_);
    // The modem keeps its own duplicate of the master, which Stop closes independently of the
    // PtyPair.
    master_ = fcntl(pty->master(), F_DUPFD_CLOEXEC, 0);
    path_ = pty->slavePath();
  }
  zel::SetLineCarrier(path_, false);
  // Takes the present count as the baseline, so that only later DTR drops count as events.
  dtrDrops_ = zel::GetLineSignals(path_).dtrDrops;
  busy_ = false;
  due_ = false;
  stop_ = false;
  // Comes last because Run uses the state set up above. The captured pointer keeps the
  // pseudo-terminal alive as long as the thread's function exists.
  thread_ = std::thread([this, pty] { Run(); });
  return path_;
}

// Joins before touching call_, which belongs to the modem's thread while that runs. Each step
// checks whether there is something to undo, so a repeated call, or the one at the head of Start,
// does no harm. The master is closed under the lock because Quiet may be polling it.
void HayesModem::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  call_.reset();
  {
    std::lock_guard<std::mutex> g(masterMu_);
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  if (!path_.empty()) zel::ClearLineSignals(path_);
  inCall_ = false;
}

bool HayesModem::Quiet(uint32_t now) const {
  if (stop_) return true;
  std::lock_guard<std::mutex> g(masterMu_);
  if (master_ < 0) return true;
  // Bytes waiting for the modem; a poll also brings in those still on their way through the terminal.
  // Looked at before busy_: the thread marks itself busy before it reads them.
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) return false;
  if (busy_ || dropCarrier_ || zel::GetLineSignals(path_).dtrDrops != dtrDrops_) return false;
  // A pending timed step leaves the modem quiet only while its tick is still ahead of now.
  return !due_ || zel::TickAfter(dueAt_, now);
}

// Only two things are timed: a dial with a scripted result, and a full escape waiting out its
// guard time. With a guard of 1000 ms and the third escape byte at tick 5000, dueAt_ is 6000. A
// silent dial has no due time, as only a byte from the client, a DTR drop or Stop ends it.
void HayesModem::PublishDue() {
  if (mode_ == Mode::Dialling && !dial_.result.empty()) {
    dueAt_ = dialAt_;
    due_ = true;
  } else if (mode_ == Mode::Data && escapeHeld_.size() == 3) {
    dueAt_ = escapeAt_ + GuardMs();
    due_ = true;
  } else {
    due_ = false;
  }
}

std::vector<std::string> HayesModem::Transcript() const {
  std::lock_guard<std::mutex> g(mu_);
  return transcript_;
}

// Registers never set read as 0. This locks mu_, which is not recursive, so callers must not hold
// it.
int HayesModem::Register(int number) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = regs_.find(number);
  return it == regs_.end() ? 0 : it->second;
}

void HayesModem::DropCarrier() { dropCarrier_ = true; }

void HayesModem::Note(const std::string& entry) {
  std::lock_guard<std::mutex> g(mu_);
  transcript_.push_back(entry);
}

// Runs at construction and for Z and &F. The configured registers go in after the defaults and so
// win over them each time.
void HayesModem::Reset() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  std::lock_guard<std::mutex> g(mu_);
  regs_ = {{0, 0}, {2, '+'}, {3, 13}, {4, 10}, {5, 8}, {7, 50}, {8, 2}, {12, 50}};
  for (const auto& [n, v] : options_.registers) regs_[n] = v;
}

// Register 12 counts in units of 20 ms; its default of 50 gives 1000 ms.
uint32_t HayesModem::GuardMs() const { return static_cast<uint32_t>(Register(12)) * 20; }

void HayesModem::WriteClient(const std::string& bytes) {
  size_t done = 0;
  // Repeats after partial writes and waits briefly when nothing was taken. Testing stop_ between
  // attempts lets Stop end the loop although the client has not read everything.
  while (done < bytes.size() && !stop_) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 5);
  }
}

void HayesModem::Reply(const std::string& text) { WriteClient("\r\n" + text + "\r\n"); }

// The numeric form is the digit and a carriage return alone, "0\r" for OK. Dial results do not
// come through here but through Reply, so they are sent as words even in quiet or numeric mode.
void HayesModem::Result(const char* word) {
  if (quiet_) return;
  if (verbose_) Reply(word);
  else WriteClient(std::to_string(ResultCodes().at(word)) + "\r");
}

void HayesModem::Run() {
  uint8_t buf[512];
  while (!stop_) {
    // Done before busy_ is cleared, so whoever sees the thread idle also finds the due time that
    // goes with its current state.
    PublishDue();
    busy_ = false;
    // poll skips a negative descriptor, so without a call only the terminal is watched.
    pollfd p[2] = {{master_, POLLIN, 0}, {call_ ? call_->modemFd : -1, POLLIN, 0}};
    poll(p, 2, mode_ == Mode::Command ? 5 : 1);
    busy_ = true;
    if (p[0].revents & POLLIN) {
      ssize_t n = read(master_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        // The mode is tested anew for each byte because a byte may change it. If one read holds
        // "ATD123", a carriage return and one more byte, the return starts the dial and that last
        // byte aborts it.
        if (mode_ == Mode::Command) {
          CommandByte(buf[i]);
        } else if (mode_ == Mode::Dialling) {
          Note("<abort>");
          mode_ = Mode::Command;
          Result("NO CARRIER");
        } else {
          DataByte(buf[i]);
        }
      }
    }
    if (call_ && (p[1].revents & POLLIN)) {
      ssize_t n = read(call_->modemFd, buf, sizeof buf);
      // Service output is read in any mode but passed on only in data mode; what arrives after an
      // escape is discarded.
      if (n > 0 && mode_ == Mode::Data) WriteClient(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)));
    }
    if (mode_ == Mode::Dialling) DialStep();
    if (mode_ == Mode::Data) EscapeStep();
    // Comparing a count instead of the line's level also catches a drop that came and went between
    // two passes. The client caused it, so no result word is sent.
    const int drops = zel::GetLineSignals(path_).dtrDrops;
    if (drops != dtrDrops_) {
      dtrDrops_ = drops;
      Note("<dtr>");
      if (call_) HangUp();
      mode_ = Mode::Command;
    }
    // The exchange clears the request even when there is no call, so it cannot strike a later one.
    if (dropCarrier_.exchange(false) && call_) {
      HangUp();
      Result("NO CARRIER");
    }
  }
  call_.reset();
}

void HayesModem::CommandByte(uint8_t b) {
  // The echo comes before any parsing, so it includes bytes that never become part of a command.
  if (echo_ && linesSeen_ >= options_.silentCommandLines) WriteClient(std::string(1, static_cast<char>(b)));
  if (b == '\n') return;
  if (b == '\r') {
    std::string line;
    line.swap(line_);
    // A line this long starts with "AT", because the filter below lets no other second letter
    // through. A lone "A" is dropped without a note.
    if (line.size() >= 2) Execute(line);
    else if (line.empty()) Note("<cr>");
    return;
  }
  // A command begins at "AT"; what comes before it is dropped.
  const char c = static_cast<char>(std::toupper(b));
  // A second letter other than T restarts the search, and an A there counts as a new beginning:
  // "xAAT" ends up as "AT".
  if (line_.empty() || (line_.size() == 1 && c != 'T')) {
    line_ = c == 'A' ? std::string(1, static_cast<char>(b)) : std::string();
  } else if (line_.size() < kMaxCommandLine) {
    line_ += static_cast<char>(b);
  }
}

void HayesModem::Execute(const std::string& line) {
  Note(line);
  if (options_.stallRealMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.stallRealMs));
  // The line is already in the transcript but is neither carried out nor answered. With
  // silentCommandLines at 1, the first line stops here and the second goes on.
  if (linesSeen_++ < options_.silentCommandLines) return;
  std::string upper = line;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
  if ((options_.errorToFactoryReset && upper.find("&F") != std::string::npos) || options_.refusedLines.count(line))
    return Result("ERROR");
  const std::string body = upper.substr(2);
  size_t i = 0;
  // Reads digits at i and moves past them; none at all means 0, so "ATE" acts like "ATE0". The
  // bound on v stops long digit runs before they overflow.
  auto number = [&] {
    long v = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])) && v < 100000) v = v * 10 + (body[i++] - '0');
    return static_cast<int>(v);
  };
  // Query answers are held until the whole line has parsed. A later ERROR discards them, yet
  // settings made earlier in the line stay: "ATE0Y" turns the echo off and then fails.
  std::string info;
  while (i < body.size()) {
    const char c = body[i++];
    switch (c) {
      case ' ':
        break;
      case 'E': echo_ = number() != 0; break;
      case 'Q': quiet_ = number() != 0; break;
      case 'V': verbose_ = number() != 0; break;
      case 'B': case 'L': case 'M': case 'N': case 'W': case 'X': number(); break;
      case 'Z': number(); Reset(); break;
      case 'I': number(); info += "\r\nZEL SIMULATED MODEM\r\n"; break;
      case 'H':
        number();
        if (call_) HangUp();
        break;
      case 'S': {
        const int reg = number();
        if (i < body.size() && body[i] == '=') {
          ++i;
          // Values are capped at 255, so "S7=300" stores 255.
          const int value = std::min(number(), 255);
          std::lock_guard<std::mutex> g(mu_);
          regs_[reg] = value;
        } else if (i < body.size() && body[i] == '?') {
          ++i;
          char text[32];
          if (options_.labelRegisters) std::snprintf(text, sizeof text, "\r\nS%02d=%03d\r\n", reg, Register(reg));
          else std::snprintf(text, sizeof text, "\r\n%03d\r\n", Register(reg));
          info += text;
        }
        break;
      }
      case '&': {
        const char d = i < body.size() ? body[i++] : '\0';
        if (d == 'F') Reset();
        else if (d == 'C' || d == 'D' || d == 'K' || d == 'Q' || d == 'W' || d == 'V') number();
        else return Result("ERROR");
        break;
      }
      // Taken from line, not from the upper-case body, so the number keeps its case for the
      // lookup. body lacks the leading "AT", hence the offset of 2: for "ATDT555", i is 1 and the
      // rest is "T555", then "555". The answer comes later from DialStep, without an OK.
      case 'D': {
        // The rest of the line is the number, after an optional tone or pulse letter.
        std::string rest = line.substr(2 + i);
        if (!rest.empty() && (std::toupper(static_cast<unsigned char>(rest[0])) == 'T' ||
                              std::toupper(static_cast<unsigned char>(rest[0])) == 'P'))
          rest.erase(0, 1);
        return StartDial(rest);
      }
      default:
        return Result("ERROR");
    }
  }
  if (!info.empty() && !quiet_) WriteClient(info);
  Result("OK");
}

void HayesModem::StartDial(const std::string& number) {
  // The match is on the exact string; spaces or dashes make it a different number, which gets the
  // script in otherNumbers.
  auto it = options_.numbers.find(number);
  dial_ = it == options_.numbers.end() ? options_.otherNumbers : it->second;
  dialAt_ = zel::TickCount() + static_cast<uint32_t>(std::max(dial_.delayMs, 0));
  mode_ = Mode::Dialling;
}

void HayesModem::DialStep() {
  if (zel::TickAfter(dialAt_, zel::TickCount())) return;
  if (dial_.result.empty()) return;  // silence until a byte aborts the dial
  for (const std::string& l : dial_.lines) Reply(l);
  Reply(dial_.result);
  // Any result starting with CONNECT opens the call, whatever speed follows; all others lead back
  // to command mode.
  if (dial_.result.rfind("CONNECT", 0) == 0) {
    EnterData(dial_.carrier);
  } else {
    mode_ = Mode::Command;
  }
}

void HayesModem::EnterData(bool carrier) {
  auto call = std::make_unique<Call>();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
    mode_ = Mode::Command;
    return Result("NO CARRIER");
  }
  call->modemFd = fds[0];
  call->serviceFd = fds[1];
  if (service_) {
    // The thread holds a plain pointer to the Call. That works because ~Call joins the thread
    // before the object goes away.
    Call* c = call.get();
    SerialOptions options = options_.service;
    call->service = std::thread([this, c, options] {
      SerialLink link(c->serviceFd, options);
      if (link.Accept(kDialInMs) == LinkResult::Ok) service_->Serve(link, c->stop);
    });
  }
  // A call still held after an escape is destroyed by this assignment, which waits for its service
  // thread.
  call_ = std::move(call);
  if (carrier) zel::SetLineCarrier(path_, true);
  mode_ = Mode::Data;
  inCall_ = true;
  // Guard silence is measured from the connect, so an escape byte sent right after it counts as
  // data.
  lastClientByte_ = zel::TickCount();
  escapeHeld_.clear();
}

void HayesModem::DataByte(uint8_t b) {
  ++dataBytes_;
  const uint32_t now = zel::TickCount();
  const int esc = Register(2);
  // Only the first escape byte needs silence before it; the second and third just have to follow
  // with nothing between. A value above 127 in register 2 turns the escape off. Held bytes are not
  // lost: any other byte, or a fourth escape byte, sends them on ahead of itself.
  if (!options_.keepCarrier && esc <= 127 && b == esc && escapeHeld_.size() < 3 &&
      (!escapeHeld_.empty() || Since(now, lastClientByte_, GuardMs()))) {
    escapeHeld_ += static_cast<char>(b);
    escapeAt_ = lastClientByte_ = now;
    return;
  }
  std::string out;
  out.swap(escapeHeld_);
  out += static_cast<char>(b);
  lastClientByte_ = now;
  if (!call_) return;
  if (service_) {
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = send(call_->modemFd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  } else {
    WriteClient(out);  // loopback
  }
}

// The escape counts only after a second guard silence following the third byte. The held bytes are
// then dropped, so the service never sees them, while the call and its carrier stay up.
void HayesModem::EscapeStep() {
  if (escapeHeld_.size() != 3 || !Since(zel::TickCount(), escapeAt_, GuardMs())) return;
  escapeHeld_.clear();
  Note("<escape>");
  mode_ = Mode::Command;
  Result("OK");
}

// Blocks until the service thread has ended, since resetting call_ joins it. No result word is
// sent here; that is left to the caller.
void HayesModem::HangUp() {
  Note("<hangup>");
  call_.reset();
  zel::SetLineCarrier(path_, false);
  inCall_ = false;
  mode_ = Mode::Command;
}

}  // namespace peer
