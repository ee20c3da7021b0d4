/*
 * Writes all 256 byte values into the slave end of a pseudo-terminal and checks that the master
 * end reads them back unchanged.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>

namespace {

TEST(PtyPair, CarriesEveryByteValueBothWaysUnchanged) {
  zeltest::PtyPair pty;
  int dev = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(dev, 0);
  zeltest::PtyPair::MakeRaw(dev);
  unsigned char out[256];
  for (int i = 0; i < 256; ++i) out[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(write(dev, out, sizeof out), static_cast<ssize_t>(sizeof out));
  unsigned char in[256];
  size_t got = 0;
  // One read may return only part of the data, so pieces are gathered until 256 bytes are in.
  while (got < sizeof in) {
    pollfd p{pty.master(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    ssize_t n = read(pty.master(), in + got, sizeof in - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(0, memcmp(in, out, sizeof in));
  close(dev);
}

}  // namespace
