// A line's configuration bytes: what is written reads back, and anything malformed is refused.
#include <gtest/gtest.h>

#include <functional>

#include "lineconfig.h"

namespace {

using zeltapi::DecodeLineConfig;
using zeltapi::EncodeLineConfig;
using zeltapi::LineConfig;

TEST(LineConfig, RoundTripsEveryField) {
  LineConfig c;
  c.speed = 57600;
  c.dialMode = 'P';
  c.hardwareFlow = false;
  c.dialTimeoutSeconds = 90;
  std::vector<uint8_t> b = EncodeLineConfig(c);
  // The encoding has one fixed length whatever the values, and it opens with four plain letters,
  // so its start can be compared as text.
  ASSERT_EQ(b.size(), zeltapi::kLineConfigSize);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZLCF");
  LineConfig back;
  ASSERT_TRUE(DecodeLineConfig(b.data(), b.size(), back));
  EXPECT_EQ(back.speed, 57600u);
  EXPECT_EQ(back.dialMode, 'P');
  EXPECT_FALSE(back.hardwareFlow);
  EXPECT_EQ(back.dialTimeoutSeconds, 90);
}

TEST(LineConfig, RefusesMalformedBytesAndLeavesTheTargetAlone) {
  struct Case {
    const char* what;
    // Changes one thing in an otherwise valid encoding, so a refusal can only come from that byte
    // or that length. Numbers are stored low byte first: 0x39, 0x05, 0 in the speed field makes
    // 0x0539, or 1337, and 0 then 1 in the time-out makes 256.
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }},
      {"version", [](auto& b) { b[4] = 2; }},
      {"length field", [](auto& b) { b[6] = 20; }},
      {"odd speed", [](auto& b) { b[8] = 0x39; b[9] = 0x05; b[10] = 0; }},
      {"dial mode", [](auto& b) { b[12] = 'X'; }},
      {"flow", [](auto& b) { b[13] = 2; }},
      {"time-out 0", [](auto& b) { b[14] = 0; b[15] = 0; }},
      {"time-out 256", [](auto& b) { b[14] = 0; b[15] = 1; }},
      {"short", [](auto& b) { b.pop_back(); }},
      {"long", [](auto& b) { b.push_back(0); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = EncodeLineConfig({});
    c.spoil(b);
    LineConfig out;
    // A marker that differs from the encoded speed: if it survives, the refused decode wrote no
    // speed into the target.
    out.speed = 1;
    EXPECT_FALSE(DecodeLineConfig(b.data(), b.size(), out)) << c.what;
    EXPECT_EQ(out.speed, 1u) << c.what;
  }
  LineConfig out;
  // The size is right here, so the length check alone would let the null pointer through.
  EXPECT_FALSE(DecodeLineConfig(nullptr, zeltapi::kLineConfigSize, out));
}

}  // namespace
