// Frames, check and dial-in answer of the simulated service, byte by byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "hex.h"
#include "serial_dialin.h"
#include "serial_frames.h"

namespace {

using peer::FrameReader;
using peertest::Bytes;
using peertest::Hex;
using peertest::ToHex;

// Checks the serial framing from the bottom up: the 16-bit check, the encoder that adds flags,
// stuffing and that check, the reader that undoes it, and the dial-in answer that comes before any
// frame. Expected bytes are literals, except in the round trip, which runs the encoder's output
// through the reader. Events and DialIn feed one byte at a time into a fresh object, so no state
// passes from one input to the next.
TEST(SerialCrc, KnownValuesAndZeroOverDataAndCheck) {
  const std::string check = "123456789";
  EXPECT_EQ(peer::SerialCrc16(Bytes(check.begin(), check.end())), 0xBB3D);
  EXPECT_EQ(peer::SerialCrc16(Hex("7E 11")), 0xACE1);
  EXPECT_EQ(peer::SerialCrc16(Hex("7E 11 E1 AC")), 0);
  EXPECT_EQ(peer::SerialCrc16(Hex("00 00")), 0);
}

TEST(SerialFrame, EncodesWithStuffing) {
  // The check goes out low byte first: 7E 11 has the check ACE1, so E1 AC follows the data.
  // Stuffing writes 7D and then the byte with bit 0x20 flipped, so 7E becomes 7D 5E.
  struct Case {
    const char* data;
    const char* frame;
  } cases[] = {
      {"", "7E 00 00 7E 0D"},                                              // the dial-in marker
      {"7E 11", "7E 7D 5E 7D 31 E1 AC 7E 0D"},                             // the check needs no stuffing
      {"04 C1 00 00 01", "7E 04 C1 00 00 01 7D 2D FC 7E 0D"},              // a check byte 0D is stuffed
      {"08 D1 00 00 00 00 C0 01 0A", "7E 08 D1 00 00 00 00 C0 01 0A 2A FB 7E 0D"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToHex(peer::EncodeFrame(Hex(c.data))), c.frame) << c.data;
}

TEST(SerialFrame, EveryStuffedByteIsEscaped) {
  const Bytes frame = peer::EncodeFrame(Hex("11 13 0D 7E 7D 20"));
  // Twelve bytes are the opening flag, five stuffed pairs and the plain 20; the check and the
  // closing flag are left out.
  EXPECT_EQ(ToHex(Bytes(frame.begin(), frame.begin() + 12)), "7E 7D 31 7D 33 7D 2D 7D 5E 7D 5D 20");
}

TEST(SerialFrame, CorruptCheckFailsOnlyTheCheck) {
  const Bytes bad = peer::EncodeFrame(Hex("04 C1 00 00 01"), true);
  // The good check bytes are 0D FC; the low one is inverted to F2, which needs no stuffing.
  EXPECT_EQ(ToHex(bad), "7E 04 C1 00 00 01 F2 FC 7E 0D");
}

// Feeds bytes and lists the reader's events: "F:<data>" for a frame, "D" damaged, "S" stray.
std::vector<std::string> Events(const Bytes& bytes) {
  FrameReader reader;
  std::vector<std::string> out;
  for (uint8_t b : bytes) {
    switch (reader.Feed(b)) {
      case FrameReader::Event::Frame: out.push_back("F:" + ToHex(reader.Data())); break;
      case FrameReader::Event::Damaged: out.push_back("D"); break;
      case FrameReader::Event::Stray: out.push_back("S"); break;
      case FrameReader::Event::None: break;
    }
  }
  return out;
}

TEST(SerialFrameReader, DeliversDropsAndReports) {
  using V = std::vector<std::string>;
  // A frame needs its two check bytes, so 12 alone is damaged. A frame cut short by a flag after
  // an escape, or by a flag without 0D, vanishes without an event, and the next one is still read.
  struct Case {
    const char* name;
    Bytes input;
    V events;
  } cases[] = {
      {"empty frame", Hex("7E 00 00 7E 0D"), V{"F:"}},
      {"stuffed data", Hex("7E 7D 5E 7D 31 E1 AC 7E 0D"), V{"F:7E 11"}},
      {"one byte is damaged", Hex("7E 12 7E 0D"), V{"D"}},
      {"bad check, then a good frame", Hex("7E 04 C1 00 00 01 F2 FC 7E 0D 7E 00 00 7E 0D"), V{"D", "F:"}},
      {"noise before the flag", Hex("41 0D 7E 00 00 7E 0D"), V{"S", "S", "F:"}},
      {"escape then flag drops the frame", Hex("7E 01 7D 7E 7E 00 00 7E 0D"), V{"F:"}},
      {"flag without terminator opens the next", Hex("7E 05 7E 7E 00 00 7E 0D"), V{"F:"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Events(c.input), c.events) << c.name;
}

TEST(SerialFrameReader, RoundTripsUpToFullSizeAndDropsLonger) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{1024}}) {
    Bytes data(n);
    // 7 shares no factor with 256, so 256 steps in a row visit every byte value once.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 0x0D);  // passes every special byte
    EXPECT_EQ(Events(peer::EncodeFrame(data)), std::vector<std::string>{"F:" + ToHex(data)}) << n;
  }
  // Too long for the buffer: dropped without a report.
  const std::vector<std::string> events = Events(peer::EncodeFrame(Bytes(1025, 0x41)));
  EXPECT_EQ(std::count(events.begin(), events.end(), "D"), 0);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e[0] == 'F'; }), 0);
}

// Feeds the client's bytes to a dial-in answer and returns what the service sent back.
std::string DialIn(const peer::DialInScript& script, const std::string& client, bool* answered = nullptr) {
  peer::DialInAnswer answer(script);
  Bytes reply;
  bool done = false;
  // Feed stands before the || so that bytes after an answered marker are still fed.
  for (char ch : client) done = answer.Feed(static_cast<uint8_t>(ch), reply) || done;
  if (answered) *answered = done;
  return std::string(reply.begin(), reply.end());
}

TEST(SerialDialIn, PromptsAndAnswersTheMarker) {
  const std::string marker(reinterpret_cast<const char*>(peer::kDialInMarker.data()), peer::kDialInMarker.size());
  peer::DialInScript plain;
  bool answered = false;
  EXPECT_EQ(DialIn(plain, "\r", &answered), "\r\nlogin ID=");
  EXPECT_FALSE(answered);
  EXPECT_EQ(DialIn(plain, "\r\r" + marker, &answered), "\r\nlogin ID=\r\nlogin ID=" + marker);
  EXPECT_TRUE(answered);

  peer::DialInScript late;
  late.firstAnsweredCr = 3;
  EXPECT_EQ(DialIn(late, "\r\r"), "");
  EXPECT_EQ(DialIn(late, "\r\r\r"), "\r\nlogin ID=");

  peer::DialInScript mute;
  mute.firstAnsweredCr = 0;
  mute.answerMarker = false;
  EXPECT_EQ(DialIn(mute, "\r\r" + marker, &answered), "");
  EXPECT_FALSE(answered);

  peer::DialInScript broken;
  // The list holds one reply, so the first marker gets the broken echo and the second the normal
  // one.
  broken.markerReplies = {Hex("7E 00 7E 0D")};
  EXPECT_EQ(DialIn(broken, marker + marker), std::string("\x7E\x00\x7E\x0D", 4) + marker);
}

}  // namespace
