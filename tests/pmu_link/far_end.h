// A scripted far end on a pseudo-terminal for the pager-unit link: each step waits for one byte from
// the client and answers with bytes of its own; every byte the client wrote is kept with the virtual
// tick at which it arrived. The COM port is mapped to the line and the link state reset around a test.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "held_clock.h"
#include "pmu/pmuunit.h"
#include "pty_pair.h"
#include "serial_ports.h"
#include "tick.h"
#include "zelserial.h"

namespace pmutest {

struct Step {
  int expect;  // the client's byte that triggers the answer; -1 answers at once; -2 after `after` bytes
  std::vector<uint8_t> answer;
  size_t after = 0;
};
inline Step After(size_t n, std::vector<uint8_t> answer) { return {-2, std::move(answer), n}; }

// 128 bytes of data in a block numbered n, with the 8-bit sum as trailer.
inline std::vector<uint8_t> Block(uint8_t n, const std::vector<uint8_t>& data, uint8_t start = 0x01) {
  std::vector<uint8_t> b{start, n, static_cast<uint8_t>(~n)};
  const size_t size = start == 0x02 ? 1024 : 128;
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t v = i < data.size() ? data[i] : 0;
    b.push_back(v);
    sum = static_cast<uint8_t>(sum + v);
  }
  b.push_back(sum);
  if (start == 0x02) b.push_back(0);
  return b;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class LinkFixture {
 public:
  explicit LinkFixture(uint32_t stepPerRead)
      : clock_(stepPerRead, [this] { return answering_ || moved_.Recent() || zeltest::HeldClock::Unread(pty_.master()); }),
        ticks_(&clock_) {
    PmuResetState();
    zel::ClearLineSignals(pty_.slavePath());
    zeltest::MapComPort(1, pty_.slavePath());
  }
  ~LinkFixture() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    PmuResetState();
    zel::ClearLineSignals(pty_.slavePath());
  }

  void Script(std::vector<Step> steps) {
    thread_ = std::thread([this, steps = std::move(steps)] {
      size_t next = 0, counted = 0;
      while (!stop_) {
        if (next < steps.size() && steps[next].expect == -1) {
          Write(steps[next++].answer);
          continue;
        }
        uint8_t b = 0;
        // Held from before the read until the byte is stamped and answered.
        answering_ = true;
        if (read(pty_.master(), &b, 1) != 1) {
          answering_ = false;
          pollfd p{pty_.master(), POLLIN, 0};
          poll(&p, 1, 2);
          continue;
        }
        moved_.Mark();
        {
          std::lock_guard<std::mutex> g(mu_);
          got_.push_back(b);
          at_.push_back(clock_.Peek());
        }
        ++counted;
        if (next < steps.size() && (steps[next].expect == b || (steps[next].expect == -2 && counted >= steps[next].after))) {
          counted = 0;
          Write(steps[next++].answer);
        }
      }
    });
  }
  std::vector<uint8_t> Got() {
    std::lock_guard<std::mutex> g(mu_);
    return got_;
  }
  std::vector<uint32_t> ArrivalTicks() {
    std::lock_guard<std::mutex> g(mu_);
    return at_;
  }
  const std::string& Path() const { return pty_.slavePath(); }
  zeltest::HeldClock& Clock() { return clock_; }

 private:
  void Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
      ssize_t n = write(pty_.master(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        moved_.Mark();
      }
    }
  }

  zeltest::ScopedRegistry registry_;
  zeltest::PtyPair pty_;
  zeltest::HeldClock clock_;
  zel::ScopedTickSource ticks_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answering_{false};
  zeltest::HeldClock::Activity moved_;
  std::mutex mu_;
  std::vector<uint8_t> got_;
  std::vector<uint32_t> at_;
};

}  // namespace pmutest
