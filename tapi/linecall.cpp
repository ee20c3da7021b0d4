/*
 * Runs one modem call on a worker thread, from opening the port to the loss of the carrier. Work
 * sends each command with Command, reads the modem's result with Await and reports every step
 * through post_. Other threads meet the worker at stop_, which ends its waits, and at fd_ and
 * connected_, which mu_ guards for DupConnected. The port stays open after a disconnect, until the
 * destructor has joined the worker and closes it.
 */
#include "linecall.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "tick.h"
#include "zelserial.h"

namespace zeltapi {
namespace {

constexpr uint32_t kCommandMs = 2000;
constexpr uint32_t kCarrierPollMs = 200;
constexpr size_t kMaxLine = 80;

bool Begins(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

}  // namespace

LineCall::LineCall(CallSetup setup, Post post) : setup_(std::move(setup)), post_(std::move(post)) {}

LineCall::~LineCall() {
  // The order matters: stop_ lets the waits end, the join makes sure nobody still uses fd_, and
  // only then is the port closed.
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  if (fd_ >= 0) zel::SerialClose(fd_);
}

void LineCall::Start(LONG requestId) {
  worker_ = std::thread([this, requestId] { Work(requestId); });
}

int LineCall::DupConnected() {
  std::lock_guard<std::mutex> g(mu_);
  // The duplicate is made under the lock, so it cannot be taken once the worker has cleared
  // connected_. It stays valid after this object closes its own descriptor.
  return connected_ && fd_ >= 0 ? dup(fd_) : -1;
}

bool LineCall::Command(const std::string& text) {
  zel::SerialPurge(fd_);  // an answer that came late is not taken for this command's
  std::string line = text + "\r";
  return zel::SerialWrite(fd_, line.data(), static_cast<int32_t>(line.size()), 1000) ==
         static_cast<int32_t>(line.size());
}

// Collects bytes into lines until one begins with a known result, and skips the others, such as a
// command echo. The time limit covers the whole wait, not each line.
LineCall::Answer LineCall::Await(uint32_t ms, uint32_t* speed) {
  const uint32_t deadline = zel::TickCount() + ms;
  std::string line;
  size_t bytes = 0;
  while (!stop_) {
    if (!zel::TickAfter(deadline, zel::TickCount())) return Answer::None;
    uint8_t b = 0;
    if (zel::SerialRead(fd_, &b, 1, {}) != 1) continue;
    if (++bytes > 4096) return Answer::None;  // a line that never goes quiet
    // Result lines end "\r\n": reading up to the line feed leaves nothing of them for the caller.
    if (b == '\r') continue;
    if (b != '\n') {
      // Characters past the 80th are dropped, which does no harm because results are told by their
      // beginnings.
      if (line.size() < kMaxLine) line += static_cast<char>(b);
      continue;
    }
    if (line.empty()) continue;
    if (Begins(line, "OK")) return Answer::Ok;
    if (Begins(line, "CONNECT")) {
      // The 7 skips the word CONNECT: "CONNECT 9600" gives 9600, and a bare "CONNECT" gives 0,
      // meaning no rate was named.
      if (speed) *speed = static_cast<uint32_t>(std::strtoul(line.c_str() + 7, nullptr, 10));
      return Answer::Connect;
    }
    if (Begins(line, "BUSY")) return Answer::Busy;
    if (Begins(line, "NO ANSWER")) return Answer::NoAnswer;
    if (Begins(line, "NO DIALTONE") || Begins(line, "NO DIAL TONE")) return Answer::NoDialTone;
    if (Begins(line, "NO CARRIER")) return Answer::NoCarrier;
    if (Begins(line, "ERROR")) return Answer::Error;
    line.clear();
  }
  return Answer::Stopped;
}

void LineCall::Disconnected(DWORD mode) {
  post_(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, mode, 0);
  post_(LINE_CALLSTATE, LINECALLSTATE_IDLE, 0, 0);
}

void LineCall::Work(LONG requestId) {
  post_(LINE_REPLY, static_cast<DWORD_PTR>(requestId), 0, 0);
  int fd = zel::SerialOpen(setup_.device, setup_.config.speed);
  if (fd < 0) return Disconnected(LINEDISCONNECTMODE_UNAVAIL);
  {
    std::lock_guard<std::mutex> g(mu_);
    fd_ = fd;
  }
  zel::SerialSetFlowControl(fd_, false, false);
  const std::string init = setup_.initString.empty() ? "AT&FEQV1X4&C1" : setup_.initString;
  // The first command may go unanswered or be refused; only the configured init string has to
  // bring OK.
  if (!Command("ATEQV1") || Await(kCommandMs, nullptr) == Answer::Stopped || !Command(init) ||
      Await(kCommandMs, nullptr) != Answer::Ok)
    return Disconnected(LINEDISCONNECTMODE_UNAVAIL);
  post_(LINE_CALLSTATE, LINECALLSTATE_DIALTONE, 0, 0);
  if (!Command(std::string("ATD") + setup_.config.dialMode + setup_.number))
    return Disconnected(LINEDISCONNECTMODE_UNAVAIL);
  post_(LINE_CALLSTATE, LINECALLSTATE_DIALING, 0, 0);
  post_(LINE_CALLSTATE, LINECALLSTATE_PROCEEDING, 0, 0);
  uint32_t speed = 0;
  const Answer a = Await(setup_.config.dialTimeoutSeconds * 1000u, &speed);
  // A rate of 0 passes since the modem named none. "CONNECT 2400" with a minRate of 9600 comes in
  // here and ends in the default case as unavailable.
  if (a != Answer::Connect || (speed > 0 && speed < setup_.minRate)) {
    if (a == Answer::None || a == Answer::Stopped) Command("");  // a byte stops the dial
    switch (a) {
      case Answer::Busy: return Disconnected(LINEDISCONNECTMODE_BUSY);
      case Answer::NoAnswer: return Disconnected(LINEDISCONNECTMODE_NOANSWER);
      case Answer::NoDialTone: return Disconnected(LINEDISCONNECTMODE_NODIALTONE);
      case Answer::NoCarrier: return Disconnected(LINEDISCONNECTMODE_NORMAL);
      case Answer::Stopped: return;
      default: return Disconnected(LINEDISCONNECTMODE_UNAVAIL);
    }
  }
  if (setup_.config.hardwareFlow) zel::SerialSetFlowControl(fd_, false, true);
  {
    std::lock_guard<std::mutex> g(mu_);
    connected_ = true;
  }
  post_(LINE_CALLSTATE, LINECALLSTATE_CONNECTED, 0, 0);
  // From here the data belong to the caller: only the carrier is watched.
  while (!stop_) {
    const uint32_t next = zel::TickCount() + kCarrierPollMs;
    // Sleeping in steps of 1 ms lets the destructor's join return soon instead of after a full 200
    // ms poll.
    while (!stop_ && zel::TickAfter(next, zel::TickCount())) {
      timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
    if (!stop_ && zel::SerialCarrier(fd_) == 0) {
      {
        std::lock_guard<std::mutex> g(mu_);
        connected_ = false;
      }
      return Disconnected(LINEDISCONNECTMODE_NORMAL);
    }
  }
}

}  // namespace zeltapi
