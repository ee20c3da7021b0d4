// The whole serial stack (APDU over transport over frames over a device) against the simulated
// service's serial side, over a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "apdu_codec.h"
#include "fd_device.h"
#include "pty_pair.h"
#include "serial_link.h"
#include "tick.h"
#include "codec/zelapdu.h"
#include "link/zelframe.h"
#include "link/zeltransport.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SerialStack {
  zeltest::PtyPair pty;
  zeltest::FdDevice device{pty.slavePath()};
  cZelFrame frame{&device};
  cZelTransport transport{&frame};
  cZelApdu apdu{&transport};
};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + i / 200);
  return b;
}

// The client's data units as the service saw them.
std::vector<Bytes> ClientUnits(const std::vector<peer::SerialEvent>& events) {
  std::vector<Bytes> out;
  for (const auto& e : events)
    if (e.fromClient && !e.damaged && e.tpdu.size() >= 5 && e.tpdu[1] == 0xF0) out.push_back(e.tpdu);
  return out;
}

// An Invoke of operation 3 whose one binary argument makes the APDU exactly 3,000 bytes.
constexpr int32_t kArgumentBytes = 2987;

}  // namespace

TEST(SerialStackOverPty, MessageOutAnswerInThroughDamagedAndDuplicatedUnits) {
  SerialStack s;
  const Bytes argument = Pattern(kArgumentBytes, 1);
  const Bytes answer = Pattern(2500, 77);
  Bytes request;
  std::vector<peer::SerialEvent> events;
  peer::LinkResult accepted = peer::LinkResult::Error, read = peer::LinkResult::Error,
                   written = peer::LinkResult::Error;
  std::jthread service([&] {
    peer::SerialLink link(s.pty.master());
    if ((accepted = link.Accept(20000)) != peer::LinkResult::Ok) return;
    if ((read = link.ReadMessage(request, 20000)) != peer::LinkResult::Ok) return;
    // The answer's first unit goes out with a wrong check, and its second unit twice.
    link.Faults().badCheckFrames = {link.FramesSent()};
    link.Faults().duplicateUnits = {link.UnitsSent() + 1};
    written = link.WriteMessage(peer::BuildResult(0, 3, {peer::Node::Bin(0, answer)}));
    Bytes none;
    link.ReadMessage(none, 5000);  // until the client disconnects
    events = link.Events();
  });

  ASSERT_EQ(s.apdu.Connect(), 0);
  EXPECT_EQ(s.frame.State(), ZEL_CALLING);
  EXPECT_EQ(s.transport.State(), ZEL_CALLING);
  cZelApduBuilder builder;
  ASSERT_EQ(builder.StartOp(3), 0);
  ASSERT_EQ(builder.AddBinary(0, argument.data(), kArgumentBytes), 0);
  ASSERT_EQ(builder.Send(s.apdu), 0);

  ASSERT_EQ(s.apdu.BeginApdu(), 0);
  EXPECT_EQ(s.apdu.GetType(), ZEL_APDU_RESULT);
  EXPECT_EQ(s.apdu.GetInvokeId(), 0);
  EXPECT_EQ(s.apdu.GetOpCode(), 3);
  uint16_t tag = 0;
  uint32_t length = 0;
  ASSERT_EQ(s.apdu.ReadFieldHeader(&tag, &length), 0);
  EXPECT_EQ(tag, 0x80);
  ASSERT_EQ(length, answer.size());
  Bytes got(answer.size());
  ASSERT_EQ(s.apdu.ReadBytes(got.data(), static_cast<int32_t>(got.size())), 0);
  EXPECT_EQ(got, answer);
  EXPECT_EQ(s.apdu.Disconnect(), 0);
  service.join();

  ASSERT_EQ(accepted, peer::LinkResult::Ok);
  ASSERT_EQ(read, peer::LinkResult::Ok);
  EXPECT_EQ(written, peer::LinkResult::Ok);
  ASSERT_EQ(request.size(), 3000u);
  EXPECT_TRUE(std::equal(argument.begin(), argument.end(), request.end() - kArgumentBytes));
  auto units = ClientUnits(events);
  ASSERT_EQ(units.size(), 3u);
  const size_t sizes[] = {1019, 1019, 962};
  const uint8_t seq[] = {0x00, 0x01, 0x82};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(units[i].size() - 5, sizes[i]) << i;
    EXPECT_EQ(units[i][4], seq[i]) << i;
  }
  // The client acknowledged each of the answer's three units exactly once with the next number.
  std::vector<uint8_t> acks;
  for (const auto& e : events)
    if (e.fromClient && e.tpdu.size() == 5 && e.tpdu[1] == 0xC1) acks.push_back(e.tpdu[4]);
  for (uint8_t n : {1, 2, 3}) EXPECT_NE(std::find(acks.begin(), acks.end(), n), acks.end()) << int(n);
  // The service sent its first unit again after the client's repeated acknowledgement, and its second
  // twice as scripted; the client took each once (the answer came out whole).
  std::map<uint8_t, int> served;
  for (const auto& e : events)
    if (!e.fromClient && e.tpdu.size() >= 5 && e.tpdu[1] == 0xF0) ++served[e.tpdu[4] & 0x7F];
  EXPECT_EQ(served[0], 2);
  EXPECT_EQ(served[1], 2);
  EXPECT_GE(served[2], 1);  // again when the duplicate's flush took it off the line
}

TEST(SerialStackOverPty, SilentServiceTimesOutInVirtualTime) {
  // Slow while connecting, so that a service thread slow to start does not time the connection out.
  zel::VirtualClock clock(1000, 1);
  zel::ScopedTickSource tick(&clock);
  SerialStack s;
  peer::SerialOptions options;
  std::atomic<bool> done{false};
  std::vector<peer::SerialEvent> events;
  std::jthread service([&] {
    peer::SerialLink link(s.pty.master(), options);
    link.Faults().silentFromUnit = 0;  // takes the request's first unit and answers nothing more
    if (link.Accept(600000) != peer::LinkResult::Ok) return;
    // Read until the client's disconnect, so that every repeated acknowledgement is seen even when
    // the client gets through its silent periods before this thread reads any of them.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Bytes none;
    while (!done && std::chrono::steady_clock::now() < giveUp)
      if (link.ReadMessage(none, 1000) == peer::LinkResult::Closed) break;
    events = link.Events();
  });
  struct StopOnExit {
    std::atomic<bool>& flag;
    ~StopOnExit() { flag = true; }
  } stop{done};
  const auto realStart = std::chrono::steady_clock::now();
  ASSERT_EQ(s.apdu.Connect(), 0);
  clock.SetStep(10);
  const uint32_t start = clock.Peek();
  const Bytes argument = Pattern(100, 5);
  cZelApduBuilder builder;
  ASSERT_EQ(builder.StartOp(3), 0);
  ASSERT_EQ(builder.AddBinary(0, argument.data(), 100), 0);
  EXPECT_EQ(builder.Send(s.apdu), ZEL_DEVICE_TIMEOUT);
  const uint32_t elapsed = clock.Peek() - start;
  s.apdu.Disconnect();
  service.join();
  EXPECT_GE(elapsed, 99000u) << "nine silent periods of 11 s";
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30)) << "not slept through";
  // One data unit, then the last acknowledgement repeated after each silent period but the last.
  EXPECT_EQ(ClientUnits(events).size(), 1u);
  int repeats = 0;
  for (const auto& e : events)
    if (e.fromClient && e.tpdu == Bytes{0x04, 0xC1, 0x00, 0x00, 0x00}) ++repeats;
  EXPECT_EQ(repeats, 8);
}
