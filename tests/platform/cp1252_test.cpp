#include "cp1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1252, EveryByteRoundTripsThroughUtf16AndUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(zel::Utf16ToCp1252(zel::Cp1252ToUtf16(all)), all);
  EXPECT_EQ(zel::Utf8ToCp1252(zel::Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, MapsTheHighRowAndReplacesWhatItCannotHold) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\x80", u"\u20AC"},      // euro sign
      {"\x81", u"\u0081"},      // unassigned byte keeps its C1 code point
      {"\x9F", u"\u0178"},      // Y with diaeresis
      {"\xE9", u"\u00E9"},      // Latin-1 range is itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel::Cp1252ToUtf16(c.bytes), c.text);
    EXPECT_EQ(zel::Utf16ToCp1252(c.text), c.bytes);
  }
  EXPECT_EQ(zel::Utf16ToCp1252(u"a\u4E2Db"), "a?b");
  EXPECT_EQ(zel::Utf16ToCp1252(u"\U0001F600"), "?");  // a surrogate pair is one character
  EXPECT_EQ(zel::Utf8ToCp1252("\xC3"), "?");           // truncated UTF-8
}

}  // namespace
