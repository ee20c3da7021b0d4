// A signed-on TCP session against the simulated service on 127.0.0.1.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "eventually.h"
#include "pagesim.h"
#include "tick.h"
#include "engine/zelsession.h"
#include "link/zelsocket.h"

// A virtual clock that only the test's own thread moves, by a step at each of its readings; the
// service's thread reads it without moving it.
class TestClock final : public zel::TickSource {
 public:
  explicit TestClock(uint32_t step) : step_(step), owner_(std::this_thread::get_id()) {}
  uint32_t Now() override {
    return std::this_thread::get_id() == owner_ ? now_.fetch_add(step_) : now_.load();
  }
  uint32_t Peek() const { return now_.load(); }

 private:
  std::atomic<uint32_t> now_{1000};
  uint32_t step_;
  std::thread::id owner_;
};

using zeltest::Eventually;

constexpr char kPin[] = "5551234";
constexpr char kCode[] = "s3cret";

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.AddSubscriber(kPin, kCode);
    sim.AddSubscriber("5559999", "other");
    port = sim.StartTcp(0);
  }
  void TearDown() override {
    session.reset();
    device.reset();
    sim.Stop();
  }
  // A session over a fresh device, signed on as pin with code (nullptr: no credentials).
  ZelStatus Open(const char* pin = kPin, const char* code = kCode, uint32_t userTag = 0) {
    session.reset();
    device = std::make_unique<cZelSocket>("127.0.0.1", port);
    device->SendHello = 1;
    session = std::make_unique<cZelSession>(device.get());
    session->Engine()->SetClientName("tolvar3");
    if (pin) session->SetUserName(pin);
    if (code) session->SetPassword(code);
    session->SetUserTag(userTag);
    return session->SignOn();
  }
  peer::PageSim sim;
  uint16_t port = 0;
  std::unique_ptr<cZelSocket> device;
  std::unique_ptr<cZelSession> session;
};
