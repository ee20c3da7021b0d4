// Calls over the pseudo-terminal of the in-process service, carried by the library's serial stack.
#include <gtest/gtest.h>

#include "client.h"
#include "fd_device.h"
#include "pagesim.h"
#include "link/zelframe.h"
#include "link/zeltransport.h"

using peer::Node;
using peertest::Bytes;
using peertest::Hex;

namespace {

// Reads exactly n bytes of the service's answer through the transport.
Bytes ReadAnswer(cZelLayer& layer, size_t n) {
  Bytes got(n);
  size_t have = 0;
  // One read may bring fewer bytes than asked, so each continues where the last one stopped. A
  // negative result ends the loop, and a read of nothing still uses up one of the 20 tries.
  for (int tries = 0; have < n && tries < 20; ++tries) {
    int32_t r = layer.Read(got.data() + have, static_cast<int32_t>(n - have), 5.0f);
    if (r < 0) break;
    have += static_cast<size_t>(r);
  }
  // Cutting the buffer to what arrived makes a short answer differ in size instead of ending in
  // zeros.
  got.resize(have);
  return got;
}

// A failed ASSERT leaves only this helper; the calling test runs on.
void Write(cZelLayer& layer, const Bytes& b) {
  ASSERT_EQ(layer.Write(b.data(), static_cast<int32_t>(b.size()), 10.0f, 1), static_cast<int32_t>(b.size()));
}

TEST(PtyCall, SignOnAndSubmitOverSuccessiveCalls) {
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "1234");
  sim.SetServiceTime(0x5F000000);
  sim.SetNextConfirmation(1001);
  const std::string path = sim.StartPty();
  const Bytes signOn = peer::BuildInvoke(
      0, 1,
      {Node::Seq({Node::Str(0, "5551234"), Node::Int(3, 1), Node::Int(4, 1), Node::Str(5, "1234"),
                  Node::Ctx(11, {Node::Str(0, "WIN32"), Node::Str(1, "UNINITIALIZED"), Node::Int(2, 2),
                                 Node::Int(3, 22)})})});
  for (int call = 0; call < 2; ++call) {
    // Each object holds a pointer to the one declared before it, so the order of declaration
    // matters: destruction runs in reverse. All three are new for each call, while the service and
    // its path stay.
    zeltest::FdDevice device{path};
    cZelFrame frame{&device};
    cZelTransport transport{&frame};
    ASSERT_EQ(transport.Connect(), 0) << call;
    Write(transport, signOn);
    EXPECT_EQ(ReadAnswer(transport, 18), Hex("A2 10 02 01 00 30 0B 02 01 01 30 06 80 01 00 81 01 00")) << call;
    // From the outside in, the four SEQs are the argument, the message, the recipient list and one
    // recipient.
    Write(transport, peer::BuildInvoke(5, 3, {Node::Seq({Node::Seq({Node::Seq({Node::Seq({Node::Bcd(10, "42")})})})})}));
    Bytes confirmed = Hex("A2 14 02 01 05 30 0F 02 01 03 30 0A 80 02 03 E9 81 04 5F 00 00 00");
    // Byte 15 is the low byte of the confirmation number, 03 E9 for 1001. The second call expects
    // 03 EA, which shows that the numbering continues across calls.
    confirmed[15] = static_cast<uint8_t>(0xE9 + call);
    EXPECT_EQ(ReadAnswer(transport, confirmed.size()), confirmed) << call;
    EXPECT_EQ(transport.Disconnect(), 0) << call;
  }
  sim.Stop();
  EXPECT_EQ(sim.Connections(), 2);
  ASSERT_EQ(sim.SentPages().size(), 2u);
  EXPECT_EQ(sim.SentPages()[1].recipients.at(0).number, "42");
}

}  // namespace
