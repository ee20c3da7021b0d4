// The service's TCP side on its own: how much of the client's stream one read takes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "client.h"
#include "eventually.h"
#include "tcp_link.h"

namespace {

using peertest::Bytes;

// A read that is not to wait takes a large message whole, though it came in many pieces.
TEST(TcpLinkTest, ImmediateReadTakesALargeMessageThatCameInPieces) {
  peer::TcpListener listener(0);
  peertest::Client client(listener.port());
  std::unique_ptr<peer::TcpLink> link;
  ASSERT_TRUE(zeltest::Eventually([&] { return (link = listener.Accept()) != nullptr; }));

  const Bytes apdu = peer::BuildInvoke(1, 3, {peer::Node::Seq({peer::Node::Bin(9, Bytes(40000, 'x'))})});
  ASSERT_GT(apdu.size(), 40000u);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    for (size_t at = 0; at < apdu.size(); at += 1024)
      client.Send(Bytes(apdu.begin() + at, apdu.begin() + std::min(apdu.size(), at + 1024)));
    written = true;
  });
  zeltest::Eventually([&] { return written.load(); });
  Bytes got;
  const peer::LinkResult r = link->ReadMessage(got, 0);
  writer.join();
  ASSERT_EQ(r, peer::LinkResult::Ok);
  EXPECT_EQ(got, apdu);
}

}  // namespace
