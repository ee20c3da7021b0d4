// Framing layer: CRC, stuffing, the receiver, read timing and the dial-in handshake.
#include <gtest/gtest.h>

#include <random>

#include "script_device.h"
#include "far_end.h"
#include "link/zelframe.h"

using namespace zeltest;

namespace {

// A framing layer connected over a scripted device that answers the dial-in at once.
struct FrameFixture : ::testing::Test {
  zel::VirtualClock clock{1000};
  zel::ScopedTickSource tick{&clock};
  ScriptDevice dev{clock};
  cZelFrame frame{&dev};

  void Open() {
    dev.onWrite = [this](const Bytes& b) {
      if (b == Bytes{'\r'}) dev.Feed(Text("login ID="));
      if (b == kMarker) dev.Feed(kMarker);
    };
    ASSERT_EQ(frame.Connect(), 0);
    dev.onWrite = nullptr;
    dev.writes.clear();
  }
};

}  // namespace

TEST(FrameCrc, WorkedExamples) {
  EXPECT_EQ(ZelCrc16("123456789", 9), 0xBB3D);
  const uint8_t data[] = {0x7E, 0x11, 0xE1, 0xAC};
  EXPECT_EQ(ZelCrc16(data, 2), 0xACE1);
  EXPECT_EQ(ZelCrc16(data, 4), 0) << "data followed by its check gives 0";
  const uint8_t marker[] = {0x00, 0x00};
  EXPECT_EQ(ZelCrc16(marker, 2), 0);
  // The table-driven library CRC agrees with a bitwise one on every single byte.
  for (int v = 0; v < 256; ++v) {
    uint8_t b = static_cast<uint8_t>(v);
    EXPECT_EQ(ZelCrc16(&b, 1), ArcCrc({b})) << v;
  }
}

TEST_F(FrameFixture, WriteStuffsDataAndCheck) {
  Open();
  struct Case {
    Bytes data;
    Bytes wire;
  } cases[] = {
      {{0x7E, 0x11}, {0x7E, 0x7D, 0x5E, 0x7D, 0x31, 0xE1, 0xAC, 0x7E, 0x0D}},
      {{}, {0x7E, 0x00, 0x00, 0x7E, 0x0D}},
      {{0x3A}, {0x7E, 0x3A, 0x80, 0x7D, 0x33, 0x7E, 0x0D}},  // check high byte 0x13 stuffed
      {{0x3C}, {0x7E, 0x3C, 0x00, 0x7D, 0x31, 0x7E, 0x0D}},  // check high byte 0x11 stuffed
      {{0x0D, 0x7D, 0x13}, Framed({0x0D, 0x7D, 0x13})},
  };
  for (const auto& c : cases) {
    dev.writes.clear();
    EXPECT_EQ(frame.Write(c.data.data(), static_cast<int32_t>(c.data.size()), 3.0f, 1),
              static_cast<int32_t>(c.data.size()));
    ASSERT_EQ(dev.writes.size(), 1u) << "one frame, one device write";
    EXPECT_EQ(dev.writes[0].bytes, c.wire);
    EXPECT_EQ(dev.writes[0].seconds, 3.0f);
    EXPECT_EQ(dev.writes[0].endOfMessage, 1);
  }
}

TEST_F(FrameFixture, ShortDeviceWriteIsWritingFrame) {
  Open();
  const uint8_t d[] = {1, 2, 3};
  dev.writeResult = [](int32_t length) { return length - 1; };
  EXPECT_EQ(frame.Write(d, 3, 1.0f, 1), ZEL_WRITING_FRAME);
  dev.writeResult = [](int32_t) { return static_cast<int32_t>(ZEL_CANNOT_ACCESS_DEVICE); };
  EXPECT_EQ(frame.Write(d, 3, 1.0f, 1), ZEL_CANNOT_ACCESS_DEVICE);
}

// Random data holding every stuffed byte, lengths 0 to 1024, fed back in random pieces.
TEST_F(FrameFixture, RoundTripInRandomPieces) {
  Open();
  std::mt19937 rng(7);
  const uint8_t special[] = {0x11, 0x13, 0x0D, 0x7E, 0x7D};
  for (int length : {0, 1, 2, 17, 500, 1023, 1024}) {
    Bytes data(static_cast<size_t>(length));
    for (auto& b : data) b = (rng() % 3 == 0) ? special[rng() % 5] : static_cast<uint8_t>(rng());
    dev.writes.clear();
    ASSERT_EQ(frame.Write(data.data(), length, 1.0f, 1), length);
    dev.maxChunk = 1 + static_cast<int32_t>(rng() % 7);
    dev.Feed(Bytes{0x55, 0x0D});  // noise before the flag is dropped
    dev.Feed(dev.writes[0].bytes, 100);
    dev.Feed(Framed({0xAA}), 200);
    Bytes got(1100);
    ASSERT_EQ(frame.Read(got.data(), 1100, 5.0f), length);
    got.resize(static_cast<size_t>(length));
    EXPECT_EQ(got, data) << "length " << length;
    uint8_t next = 0;
    EXPECT_EQ(frame.Read(&next, 1, 5.0f), 1);
    EXPECT_EQ(next, 0xAA);
  }
}

// Each line is fed at once; the reads that follow give these results (a byte count or a status).
TEST_F(FrameFixture, ReceiverCases) {
  Open();
  const Bytes good = Framed({0x42, 0x43});
  Bytes tooLong = Framed(Bytes(1025, 0x01));  // 1027 stored bytes
  struct Case {
    const char* name;
    Bytes input;
    std::vector<int32_t> results;
  } cases[] = {
      {"empty frame delivers nothing, then the next", Cat(kMarker, good), {0, 2}},
      {"one stored byte is damaged", Cat({0x7E, 0x12, 0x7E, 0x0D}, good), {ZEL_BAD_CRC, 2}},
      {"bad check, then a good frame", Cat(Framed({9, 9, 9}, true), good), {ZEL_BAD_CRC, 2}},
      {"escape then flag drops the frame silently", Cat({0x7E, 0x01, 0x7D, 0x7E, 0x0D}, good), {2}},
      {"more than 1026 stored bytes dropped silently", Cat(tooLong, good), {2}},
      {"largest frame passes", Framed(Bytes(1024, 0x7E)), {1024}},
      {"flag after flag starts a new frame", Cat({0x7E, 0x99}, good), {2}},
  };
  for (const auto& c : cases) {
    dev.Feed(c.input);
    for (int32_t want : c.results) {
      uint8_t buf[1100];
      EXPECT_EQ(frame.Read(buf, sizeof buf, 2.0f), want) << c.name;
    }
    uint8_t buf[8];
    EXPECT_EQ(frame.Read(buf, sizeof buf, 0.0f), 0) << c.name << ": nothing left over";
    frame.Flush();
  }
}

TEST_F(FrameFixture, ReadDeliversOneFrameInPieces) {
  Open();
  dev.Feed(Cat(Framed({1, 2, 3, 4, 5}), Framed({6})));
  uint8_t b[3];
  EXPECT_EQ(frame.Read(b, 3, 1.0f), 3);
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(frame.Read(b, 3, 1.0f), 2) << "the rest of the first frame only";
  EXPECT_EQ(b[1], 5);
  EXPECT_EQ(frame.Read(b, 3, 1.0f), 1);
  EXPECT_EQ(b[0], 6);
}

TEST_F(FrameFixture, ReadTiming) {
  Open();
  uint8_t b[16];
  // A zero limit with nothing pending returns at once.
  uint32_t t0 = clock.Peek();
  EXPECT_EQ(frame.Read(b, 16, 0.0f), 0);
  EXPECT_LE(clock.Peek() - t0, dev.zeroStepMs);

  // A positive limit bounds the wait for the first byte.
  dev.Feed(Framed({7}), 1500);
  t0 = clock.Peek();
  EXPECT_EQ(frame.Read(b, 16, 1.0f), 0);
  EXPECT_GE(clock.Peek() - t0, 1000u);
  EXPECT_LT(clock.Peek() - t0, 1100u);
  EXPECT_EQ(frame.Read(b, 16, 1.0f), 1);

  // Once bytes flow, gaps under 1.0 s do not end the read, even with a zero limit.
  Bytes f = Framed({1, 2, 3});
  dev.Feed(Bytes(f.begin(), f.begin() + 2));
  dev.Feed(Bytes(f.begin() + 2, f.end()), 900);
  EXPECT_EQ(frame.Read(b, 16, 0.0f), 3);

  // A gap of more than 1.0 s inside a frame ends the read with nothing; the frame completes later.
  dev.Feed(Bytes(f.begin(), f.begin() + 2));
  dev.Feed(Bytes(f.begin() + 2, f.end()), 1500);
  t0 = clock.Peek();
  EXPECT_EQ(frame.Read(b, 16, 0.0f), 0);
  EXPECT_GE(clock.Peek() - t0, 1000u);
  EXPECT_LT(clock.Peek() - t0, 1100u);
  EXPECT_EQ(frame.Read(b, 16, 1.0f), 3);
}

TEST_F(FrameFixture, FlushForgetsPartialAndDamagedFrames) {
  Open();
  dev.Feed(Framed({1}, true));
  uint8_t b[4];
  // Let the damaged frame be examined without reporting it yet: it is reported by the read.
  dev.Feed(Bytes{0x7E, 0x05});
  EXPECT_EQ(frame.Read(b, 4, 1.0f), ZEL_BAD_CRC);
  EXPECT_EQ(frame.Read(b, 4, 0.0f), 0);  // partial frame 7E 05 held
  int flushes = dev.flushes;
  EXPECT_EQ(frame.Flush(), 0);
  EXPECT_EQ(dev.flushes, flushes + 1);
  dev.Feed(Cat({0x06, 0x7E, 0x0D}, Framed({8})));  // would complete the old frame
  EXPECT_EQ(frame.Read(b, 4, 1.0f), 1);
  EXPECT_EQ(b[0], 8);
}

TEST_F(FrameFixture, ClosedLayer) {
  uint8_t b[4] = {};
  EXPECT_EQ(frame.Read(b, 4, 1.0f), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(frame.Write(b, 4, 1.0f, 1), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(frame.Disconnect(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(frame.LayerNumber(), 2);
  Open();
  EXPECT_EQ(frame.State(), ZEL_CALLING);
  EXPECT_EQ(frame.Connect(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(frame.Disconnect(), 0);
  EXPECT_EQ(frame.State(), ZEL_CLOSED);
  EXPECT_EQ(dev.disconnects, 1);
}

// The dial-in handshake as dialogues: the far end's answer to each carriage return and to the marker.
namespace {

struct DialIn {
  const char* name;
  std::vector<std::vector<std::pair<uint32_t, Bytes>>> onCr;  // by carriage return: (delay, bytes) pieces
  std::vector<Bytes> onMarker;                                // by marker
  ZelStatus result;
  int carriageReturns;
  int markers;
};

}  // namespace

class DialInDialogue : public ::testing::TestWithParam<DialIn> {};

TEST_P(DialInDialogue, Runs) {
  const DialIn& c = GetParam();
  zel::VirtualClock clock{5000};
  zel::ScopedTickSource tick{&clock};
  ScriptDevice dev{clock};
  cZelFrame frame{&dev};
  int crs = 0, markers = 0;
  dev.onWrite = [&](const Bytes& b) {
    if (b == Bytes{'\r'}) {
      if (static_cast<size_t>(crs) < c.onCr.size())
        for (const auto& [delay, bytes] : c.onCr[static_cast<size_t>(crs)]) dev.Feed(bytes, delay);
      ++crs;
    } else if (b == kMarker) {
      if (static_cast<size_t>(markers) < c.onMarker.size()) dev.Feed(c.onMarker[static_cast<size_t>(markers)]);
      ++markers;
    } else {
      ADD_FAILURE() << "unexpected write";
    }
  };
  const uint32_t t0 = clock.Peek();
  EXPECT_EQ(frame.Connect(), c.result);
  EXPECT_EQ(crs, c.carriageReturns);
  EXPECT_EQ(markers, c.markers);
  ASSERT_FALSE(dev.writes.empty());
  EXPECT_EQ(dev.writes[0].seconds, 30.0f) << "first carriage return";
  for (size_t i = 1; i < dev.writes.size(); ++i) {
    EXPECT_EQ(dev.writes[i].seconds, dev.writes[i].bytes == kMarker ? 2.0f : 1.0f);
    EXPECT_EQ(dev.writes[i].endOfMessage, 1);
  }
  if (c.result == 0) {
    EXPECT_EQ(frame.State(), ZEL_CALLING);
    EXPECT_EQ(dev.disconnects, 0);
  } else {
    EXPECT_EQ(frame.State(), ZEL_CLOSED);
    EXPECT_EQ(dev.disconnects, 1);
  }
  if (c.result == ZEL_DEVICE_TIMEOUT) {
    // Eight idle periods of 2.0 s, in virtual time.
    EXPECT_GE(clock.Peek() - t0, 16000u);
    EXPECT_LT(clock.Peek() - t0, 16500u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frame, DialInDialogue,
    ::testing::Values(
        DialIn{"LoginPrompt", {{{0, Text("\r\nlogin ID=")}}}, {kMarker}, 0, 1, 1},
        DialIn{"MixedCase", {{{0, Text("iD=")}}}, {kMarker}, 0, 1, 1},
        DialIn{"BlankBreaksMatch", {{{0, Text("I D=")}}, {{0, Text("ID=")}}}, {kMarker}, 0, 2, 1},
        DialIn{"NoAnswer", {}, {}, ZEL_DEVICE_TIMEOUT, 8, 0},
        DialIn{"PromptButNoEcho", {{{0, Text("ID=")}}}, {}, ZEL_DEVICE_TIMEOUT, 8, 1},
        DialIn{"BrokenEchoRecovers", {{{0, Text("ID=")}}}, {{0x7E, 0x00, 0x7E, 0x00, 0x00, 0x7E, 0x0D}}, 0, 1, 1},
        DialIn{"NoiseBeforeEcho", {{{0, Text("ID=")}}}, {Cat(Text("xx\r\n"), {0x7E, 0x00, 0x00, 0x7E, 0x7E, 0x00, 0x00, 0x7E, 0x0D})}, 0, 1, 1},
        // After 'I' the next byte must come within 0.5 s: a late "D=" lets the line go idle and the
        // carriage return is sent again.
        DialIn{"SlowAfterI", {{{0, Text("I")}, {600, Text("D=")}}, {{0, Text("ID=")}}}, {kMarker}, 0, 2, 1},
        DialIn{"SlowPieces", {{{0, Text("log")}, {1500, Text("in I")}, {400, Text("D")}, {400, Text("=")}}}, {kMarker}, 0, 1, 1}),
    [](const auto& info) { return info.param.name; });

TEST(FrameConnect, DeviceFailures) {
  zel::VirtualClock clock{0};
  zel::ScopedTickSource tick{&clock};
  {
    ScriptDevice dev{clock};
    cZelFrame frame{&dev};
    dev.connectResult = ZEL_CANNOT_OPEN_DEVICE;
    EXPECT_EQ(frame.Connect(), ZEL_CANNOT_OPEN_DEVICE);
    EXPECT_TRUE(dev.writes.empty());
  }
  {
    ScriptDevice dev{clock};
    cZelFrame frame{&dev};
    dev.writeResult = [](int32_t) { return 0; };
    EXPECT_EQ(frame.Connect(), ZEL_CONNECT_FAILED) << "carriage return not taken";
    EXPECT_EQ(dev.disconnects, 1);
  }
  {
    ScriptDevice dev{clock};
    cZelFrame frame{&dev};
    dev.Feed(Text("ID="));
    dev.writeResult = [](int32_t length) { return length == 5 ? static_cast<int32_t>(ZEL_CANNOT_ACCESS_DEVICE) : length; };
    EXPECT_EQ(frame.Connect(), ZEL_CANNOT_ACCESS_DEVICE) << "marker write failure passed through";
    EXPECT_EQ(dev.disconnects, 1);
    EXPECT_EQ(frame.State(), ZEL_CLOSED);
  }
}
