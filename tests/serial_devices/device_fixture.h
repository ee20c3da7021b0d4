// Fixture for the serial devices: a private registry and working folder, COM3 mapped to a pseudo-
// terminal or the simulated modem, a stepping virtual clock that waits for the modem, and recorders of
// events and cancels.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hayes_modem.h"
#include "link/zelcallbacks.h"
#include "paced_clock.h"
#include "serial_ports.h"
#include "tick.h"

namespace zeltest {

struct Event {
  int event;
  int code;
  bool operator==(const Event&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Event& e) { return os << "{" << e.event << "," << e.code << "}"; }

class DeviceTest : public ::testing::Test {
 protected:
  static constexpr int kCom = 3;

  void SetUp() override {
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(reg_.dir().c_str()), 0);  // "port.log" is looked for here
    self_ = this;
    ZelSetProgressProc([](int e, int c, void*) { self_->events_.push_back({e, c}); return 0; }, nullptr);
    ZelSetCancelProc([](void*) { return self_->cancel_ && self_->cancel_() ? 1 : 0; }, nullptr);
  }
  void TearDown() override {
    ZelSetProgressProc(nullptr, nullptr);
    ZelSetCancelProc(nullptr, nullptr);
    clock_.PaceBy({});
    if (modem_) modem_->Stop();
    ASSERT_EQ(chdir(cwd_), 0);
  }

  // The simulated modem answers on COM3; the clock waits for it.
  peer::HayesModem& StartModem(peer::ModemOptions options = {}, peer::PagingService* service = nullptr) {
    clock_.PaceBy({});
    modem_ = std::make_unique<peer::HayesModem>(service, std::move(options));
    MapComPort(kCom, modem_->Start());
    clock_.PaceBy([m = modem_.get()](uint32_t now) { return m->Quiet(now); });
    return *modem_;
  }
  std::vector<int> EventNumbers() const {
    std::vector<int> n;
    for (const Event& e : events_) n.push_back(e.event);
    return n;
  }

  ScopedRegistry reg_;
  PacedClock clock_{0, 2};
  zel::ScopedTickSource useClock_{&clock_};
  std::unique_ptr<peer::HayesModem> modem_;
  std::vector<Event> events_;
  std::function<bool()> cancel_;

 private:
  static inline DeviceTest* self_ = nullptr;
  char cwd_[4096] = {};
};

}  // namespace zeltest
