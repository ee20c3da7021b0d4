/*
 * Checks how cZelApdu decodes APDUs, by feeding wire bytes to an in-memory lower layer and
 * comparing the values, statuses and bytes consumed. BeginApdu has to succeed first: it reads the
 * type, length and invoke ID and so sets the limit that later reads are held to. A field header
 * then gives a tag and a length, and the matching value reader is called with that length.
 * Constructed tags such as 0x30 open a level, which EndLevel leaves again, skipping what is unread
 * in it. The last tests read builder output back and time the skipping of an unfinished APDU on a
 * virtual clock.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cancel_after.h"
#include "apdu_fixture.h"
#include "link/zelcallbacks.h"
#include "tick.h"

using namespace zeltest;

namespace {

struct Header {
  uint16_t tag = 0;
  uint32_t length = 0;
};

// Reads the next header and checks its status, so an expected end of a level is stated in the same
// call. It uses EXPECT because gtest's ASSERT macros return without a value, which a function
// returning Header cannot do; after a mismatch the test therefore runs on.
Header Next(cZelApdu& a, ZelStatus expect = ZEL_OK) {
  Header h;
  EXPECT_EQ(a.ReadFieldHeader(&h.tag, &h.length), expect);
  return h;
}

// The sign-on Invoke read back field by field, delivered one byte per read.
TEST(ApduReader, ReadsSignOnBackByteByByte) {
  ApduOverFake f;
  f.lower.chunk = 1;
  f.lower.Feed(Bytes({0xA1, 0x31, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x30, 0x29, 0x80, 0x03, '1', '2', '3', 0x83,
                      0x01, 0x01, 0x84, 0x01, 0x01, 0xAB, 0x1C, 0x80, 0x05, 'W', 'I', 'N', '3', '2', 0x81, 0x0D}) +
                "UNINITIALIZED" + Bytes({0x82, 0x01, 0x02, 0x83, 0x01, 0x16}));
  cZelApdu& a = f.apdu;
  ASSERT_EQ(a.BeginApdu(), ZEL_OK);
  EXPECT_EQ(a.GetType(), ZEL_APDU_INVOKE);
  EXPECT_EQ(a.GetOpCode(), 1);
  EXPECT_EQ(a.GetInvokeId(), 0);
  // The APDU length 0x31 is 49. The invoke ID and the operation code take three bytes each, which
  // leaves 43 (0x2B) for the two-byte sequence header and its 0x29 bytes of content.
  EXPECT_EQ(a.GetBodyLength(), 0x2B);

  Header h = Next(a);
  EXPECT_EQ(h.tag, 0x30);
  EXPECT_EQ(h.length, 0x29u);
  h = Next(a);
  ASSERT_EQ(h.tag, 0x80);
  char text[32];
  ASSERT_EQ(a.ReadString(text, static_cast<int32_t>(h.length)), ZEL_OK);
  EXPECT_STREQ(text, "123");
  int32_t value = 0;
  for (int tag : {0x83, 0x84}) {
    h = Next(a);
    EXPECT_EQ(h.tag, tag);
    ASSERT_EQ(a.ReadInt(&value, static_cast<int32_t>(h.length)), ZEL_OK);
    EXPECT_EQ(value, 1);
  }
  h = Next(a);
  EXPECT_EQ(h.tag, 0xAB);
  EXPECT_EQ(a.GetDepth(), 2);
  for (const char* s : {"WIN32", "UNINITIALIZED"}) {
    h = Next(a);
    ASSERT_EQ(a.ReadString(text, static_cast<int32_t>(h.length)), ZEL_OK);
    EXPECT_STREQ(text, s);
  }
  for (int expected : {2, 22}) {
    h = Next(a);
    ASSERT_EQ(a.ReadInt(&value, static_cast<int32_t>(h.length)), ZEL_OK);
    EXPECT_EQ(value, expected);
  }
  Next(a, ZEL_NO_MORE_DATA);  // end of [11]
  EXPECT_EQ(a.EndLevel(), ZEL_OK);
  Next(a, ZEL_NO_MORE_DATA);  // end of the sequence
  EXPECT_EQ(a.EndLevel(), ZEL_OK);
  EXPECT_EQ(a.EndLevel(), ZEL_OK);  // level 0
  // Level 0 is the APDU body itself and can be ended once; a further EndLevel has nothing left to
  // close.
  EXPECT_EQ(a.EndLevel(), ZEL_TOO_MANY_END_SEQS);
  EXPECT_EQ(a.GetRemaining(), 0);
  EXPECT_EQ(f.lower.Unread(), "");
}

TEST(ApduReader, HeaderForms) {
  {
    ApduOverFake f;
    f.apdu.WriteInvokeHeader(28, 0);  // the request last written
    f.lower.Feed(Bytes({0xA2, 0x03, 0x02, 0x01, 0x07}));
    ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
    EXPECT_EQ(f.apdu.GetType(), ZEL_APDU_RESULT);
    EXPECT_EQ(f.apdu.GetInvokeId(), 7);
    EXPECT_EQ(f.apdu.GetOpCode(), 28);  // an empty Result leaves it
    EXPECT_EQ(f.apdu.GetBodyLength(), 0);
    Next(f.apdu, ZEL_NO_MORE_DATA);
  }
  {
    ApduOverFake f;
    // 05 00 stands in the place of the invoke ID and reads as ID 0. It uses two of the five bytes,
    // so the three of 02 01 07 remain as the body.
    f.lower.Feed(Bytes({0xA3, 0x05, 0x05, 0x00, 0x02, 0x01, 0x07}));  // no invoke ID, bare INTEGER
    ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
    EXPECT_EQ(f.apdu.GetType(), ZEL_APDU_ERROR);
    EXPECT_EQ(f.apdu.GetInvokeId(), 0);
    EXPECT_EQ(f.apdu.GetBodyLength(), 3);
    Header h = Next(f.apdu);
    EXPECT_EQ(h.tag, 0x02);
  }
  {
    ApduOverFake f;
    // The ID 01 2C is 300. Seven bytes less four for the ID and three for 80 01 02 leave no body,
    // so BeginApdu itself consumes that last field.
    f.lower.Feed(Bytes({0xA4, 0x07, 0x02, 0x02, 0x01, 0x2C, 0x80, 0x01, 0x02}));
    ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
    EXPECT_EQ(f.apdu.GetType(), ZEL_APDU_REJECT);
    EXPECT_EQ(f.apdu.GetInvokeId(), 300);
    EXPECT_EQ(f.apdu.GetBodyLength(), 0);
  }
  {
    // A long APDU length and a long inner Result length.
    ApduOverFake f;
    // 300 is 2 * 128 + 44, written 82 2C, so the field takes 1 + 2 + 300 = 303 bytes. The body
    // length must equal that, with the operation code already taken off.
    std::string fields = Field(0x84, std::string(300, 'x'));
    f.lower.Feed(Result(9, 3, fields));
    ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
    EXPECT_EQ(f.apdu.GetOpCode(), 3);
    EXPECT_EQ(f.apdu.GetBodyLength(), static_cast<int32_t>(fields.size()));
    Header h = Next(f.apdu);
    EXPECT_EQ(h.length, 300u);
  }
  {
    // The three-byte field length 81 80 00 is 16384; the field after it starts where that says.
    ApduOverFake f;
    std::string value(16384, '\0');
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 31 + 7);
    f.lower.Feed(Apdu(0xA3, 1, Bytes({0x84, 0x81, 0x80, 0x00}) + value + Bytes({0x85, 0x01, 0x5A})));
    ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
    Header h = Next(f.apdu);
    EXPECT_EQ(h.tag, 0x84);
    ASSERT_EQ(h.length, 16384u);
    std::string got(16384, 'z');
    ASSERT_EQ(f.apdu.ReadBytes(got.data(), 16384), ZEL_OK);
    EXPECT_TRUE(got == value);
    h = Next(f.apdu);
    EXPECT_EQ(h.tag, 0x85);
    EXPECT_EQ(h.length, 1u);
    uint8_t last = 0;
    ASSERT_EQ(f.apdu.ReadBytes(&last, 1), ZEL_OK);
    EXPECT_EQ(last, 0x5A);
    Next(f.apdu, ZEL_NO_MORE_DATA);
  }
}

TEST(ApduReader, BadHeaders) {
  // Each case breaks one rule of the header. A length byte of 0x84 announces five length bytes,
  // one more than 32 bits need, and 80 00 00 00 is too big for a positive signed length. In the
  // case of the invoke ID beyond the APDU, 02 02 01 2C needs four bytes where three are announced.
  // A Result body is either empty or at least the five bytes of 30 03 02 01 03, so four are
  // refused. Another sequence claims nine bytes where three are left.
  const struct {
    const char* what;
    std::string bytes;
    ZelStatus status;
  } cases[] = {
      {"nothing arrives", "", ZEL_DEVICE_TIMEOUT},
      {"bad type", Bytes({0x50, 0x03, 0x02, 0x01, 0x01}), ZEL_BAD_APDU_TYPE},
      {"type only", Bytes({0xA1}), ZEL_READING_APDU_LENGTH},
      {"length below 3", Bytes({0xA1, 0x02, 0x02, 0x01}), ZEL_READING_APDU_LENGTH},
      {"long length 0x84", Bytes({0xA1, 0x84, 0, 0, 0, 9}), ZEL_READING_APDU_LONG_LENGTH},
      {"long length missing", Bytes({0xA1, 0x81, 0x01}), ZEL_READING_INTEGER_DATA},
      {"long length too big", Bytes({0xA1, 0x83, 0x80, 0, 0, 0}), ZEL_READING_APDU_LONG_LENGTH},
      {"invoke ID of 3 bytes", Bytes({0xA1, 0x08, 0x02, 0x03, 1, 2, 3, 0x02, 0x01, 0x01}), ZEL_BAD_APDU_TYPE},
      {"invoke ID tag", Bytes({0xA1, 0x05, 0x07, 0x00, 0x02, 0x01, 0x01}), ZEL_BAD_APDU_TYPE},
      {"05 not followed by 00", Bytes({0xA1, 0x05, 0x05, 0x01, 0x02, 0x01, 0x01}), ZEL_BAD_APDU_TYPE},
      {"invoke ID bytes beyond the APDU", Bytes({0xA2, 0x03, 0x02, 0x02, 0x01, 0x2C}), ZEL_BAD_APDU_TYPE},
      {"Invoke without operation", Bytes({0xA1, 0x03, 0x02, 0x01, 0x01}), ZEL_READING_APDU_LENGTH},
      {"Result body of 4 bytes", Bytes({0xA2, 0x07, 0x02, 0x01, 0x07, 0x30, 0x02, 0x02, 0x01}),
       ZEL_READING_APDU_LENGTH},
      {"Result without 0x30", Bytes({0xA2, 0x08, 0x02, 0x01, 0x07, 0x31, 0x03, 0x02, 0x01, 0x03}),
       ZEL_READING_APDU_LENGTH},
      {"Result sequence longer than the APDU", Bytes({0xA2, 0x08, 0x02, 0x01, 0x07, 0x30, 0x09, 0x02, 0x01, 0x03}),
       ZEL_READING_APDU_LENGTH},
      {"Reject cut short", Bytes({0xA4, 0x05, 0x02, 0x01, 0x07, 0x80, 0x01}), ZEL_READING_APDU_LENGTH},
  };
  for (const auto& c : cases) {
    ApduOverFake f;
    f.lower.Feed(c.bytes);
    EXPECT_EQ(f.apdu.BeginApdu(), c.status) << c.what;
  }
}

// What a Result holds after its sequence belongs to the APDU and is skipped with it.
TEST(ApduReader, SkipsWhatFollowsTheResultSequence) {
  // Of the ten bytes announced, three hold the invoke ID, five the sequence and two the trailing
  // A1 A1. A1 is also the Invoke type byte, so without the skip the next BeginApdu would take the
  // pair for a header and miss the Result with ID 8.
  ApduOverFake f;
  f.lower.Feed(Bytes({0xA2, 0x0A, 0x02, 0x01, 0x07, 0x30, 0x03, 0x02, 0x01, 0x03, 0xA1, 0xA1}));
  f.lower.Feed(Bytes({0xA2, 0x03, 0x02, 0x01, 0x08}));
  ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
  EXPECT_EQ(f.apdu.GetBodyLength(), 0);
  ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
  EXPECT_EQ(f.apdu.GetInvokeId(), 8);
}

TEST(ApduReader, NestedLevels) {
  ApduOverFake f;
  // SEQ { [0] INT 5, [1] { [0] INT 1, [1] INT 2 }, [2] INT 9 } and an empty field, then a second APDU.
  std::string inner = Field(0x80, "\x01") + Field(0x81, "\x02");
  std::string seq = Field(0x80, "\x05") + Field(0xA1, inner) + Field(0x82, "\x09");
  // The last string is given an explicit length of 2 because its second byte is a NUL, which would
  // otherwise end the literal.
  f.lower.Feed(Result(4, 6, Field(0x30, seq) + std::string("\x01\x00", 2)));
  f.lower.Feed(Result(5, 6, ""));
  cZelApdu& a = f.apdu;
  ASSERT_EQ(a.BeginApdu(), ZEL_OK);
  int32_t v = 0;
  Next(a);
  Header h = Next(a);
  ASSERT_EQ(a.ReadInt(&v, static_cast<int32_t>(h.length)), ZEL_OK);
  EXPECT_EQ(v, 5);
  h = Next(a);
  EXPECT_EQ(h.tag, 0xA1);
  EXPECT_EQ(a.GetDepth(), 2);
  h = Next(a);
  ASSERT_EQ(a.ReadInt(&v, static_cast<int32_t>(h.length)), ZEL_OK);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(a.EndLevel(), ZEL_OK);  // skips [1] INT 2
  EXPECT_EQ(a.GetDepth(), 1);
  h = Next(a);
  EXPECT_EQ(h.tag, 0x82);
  ASSERT_EQ(a.ReadInt(&v, static_cast<int32_t>(h.length)), ZEL_OK);
  EXPECT_EQ(v, 9);
  Next(a, ZEL_NO_MORE_DATA);  // past the end of the sequence: the reader stays usable
  ASSERT_EQ(a.EndLevel(), ZEL_OK);
  h = Next(a);  // back in level 0
  EXPECT_EQ(h.tag, 0x01);
  ASSERT_EQ(a.BeginApdu(), ZEL_OK);
  EXPECT_EQ(a.GetInvokeId(), 5);
}

TEST(ApduReader, PushBack) {
  ApduOverFake f;
  f.lower.Feed(Result(4, 6, Field(0xA3, Field(0x80, "\x05"))));
  cZelApdu& a = f.apdu;
  ASSERT_EQ(a.BeginApdu(), ZEL_OK);
  Header h = Next(a);
  EXPECT_EQ(a.GetDepth(), 1);
  // One header can be given back at a time, hence the failure of the second call. The field is
  // constructed, so its level was opened when the header was first read.
  ASSERT_EQ(a.UnreadField(), ZEL_OK);
  EXPECT_EQ(a.UnreadField(), ZEL_TOO_MANY_UNREADS);
  Header again = Next(a);
  EXPECT_EQ(again.tag, h.tag);
  EXPECT_EQ(again.length, h.length);
  EXPECT_EQ(a.GetDepth(), 1);  // a header given back does not open its level twice
}

TEST(ApduReader, UntrackedReader) {
  // Without tracking the reader keeps no levels: GetDepth is -1, and EndLevel succeeds without
  // consuming anything, as the headers read after it show. The APDU length still bounds the reads,
  // so the extra A2 stays in the lower layer after the refused ReadInt.
  ApduOverFake f(false);
  f.lower.Feed(Result(4, 6, Field(0xA3, Field(0x80, "\x05"))) + "\xA2");
  cZelApdu& a = f.apdu;
  ASSERT_EQ(a.BeginApdu(), ZEL_OK);
  EXPECT_EQ(a.GetDepth(), -1);
  EXPECT_EQ(a.EndLevel(), ZEL_OK);
  Next(a);
  Next(a);
  int32_t v = 0;
  ASSERT_EQ(a.ReadInt(&v, 1), ZEL_OK);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(a.ReadInt(&v, 1), ZEL_READING_INTEGER_DATA);  // never past the APDU
  EXPECT_EQ(f.lower.Unread(), "\xA2");
}

// Values, each wrapped in an Error APDU and read with its reader.
TEST(ApduReader, ValueDecodings) {
  // The kind picks the reader, and number has 64 bits so that one column holds negative INTs and
  // the full unsigned range. A bit string starts with the count of unused low bits in its last
  // byte, and bit 0 is the top bit of the first data byte: 05 A0 leaves 101, so bits 0 and 2 are
  // set and the value is 5. In 05 A7 the low five bits are padding and change nothing. In BCD a
  // nibble F ends the digits, so 12 3F gives 123.
  enum Kind { kInt, kUInt, kBits, kBcd, kBool };
  const struct {
    const char* what;
    std::string value;
    Kind kind;
    int64_t number;
    const char* text;
    ZelStatus status;
  } cases[] = {
      {"INT 65537", Bytes({0x01, 0x00, 0x01}), kInt, 65537, "", ZEL_OK},
      {"INT -128", Bytes({0x80}), kInt, -128, "", ZEL_OK},
      {"INT 255", Bytes({0x00, 0xFF}), kInt, 255, "", ZEL_OK},
      {"INT -129", Bytes({0xFF, 0x7F}), kInt, -129, "", ZEL_OK},
      {"INT of 0 bytes", "", kInt, 0, "", ZEL_OK},
      {"INT of 5 bytes", Bytes({1, 2, 3, 4, 5}), kInt, 0, "", ZEL_ILLEGAL_ARGUMENT_VALUE},
      {"UINT FF", Bytes({0xFF}), kUInt, 255, "", ZEL_OK},
      {"UINT max", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), kUInt, UINT32_MAX, "", ZEL_OK},
      {"BITS empty", "", kBits, 0, "", ZEL_OK},
      {"BITS {0,2}", Bytes({0x05, 0xA0}), kBits, 5, "", ZEL_OK},
      {"BITS {8}", Bytes({0x07, 0x00, 0x80}), kBits, 256, "", ZEL_OK},
      {"BITS {31}", Bytes({0x00, 0x00, 0x00, 0x00, 0x01}), kBits, 1u << 31, "", ZEL_OK},
      {"BITS padding ignored", Bytes({0x05, 0xA7}), kBits, 5, "", ZEL_OK},
      {"BITS of 1 byte", Bytes({0x00}), kBits, 0, "", ZEL_ILLEGAL_ARGUMENT_VALUE},
      {"BITS of 6 bytes", Bytes({0, 1, 2, 3, 4, 5}), kBits, 0, "", ZEL_ILLEGAL_ARGUMENT_VALUE},
      {"BITS padding 9", Bytes({0x09, 0xFF}), kBits, 0, "", ZEL_READING_BIT_STRING_DATA},
      {"BCD 123", Bytes({0x12, 0x3F}), kBcd, 0, "123", ZEL_OK},
      {"BCD 1234", Bytes({0x12, 0x34}), kBcd, 0, "1234", ZEL_OK},
      {"BCD empty", "", kBcd, 0, "", ZEL_OK},
      {"BCD too long for the buffer", std::string(8, '\x11'), kBcd, 0, "", ZEL_READING_FIELD_LENGTH},
      {"bool", Bytes({0x40}), kBool, 1, "", ZEL_OK},
      {"bool false", Bytes({0x00}), kBool, 0, "", ZEL_OK},
  };
  for (const auto& c : cases) {
    ApduOverFake f;
    f.lower.Feed(Apdu(0xA3, 1, Field(0x80, c.value)));
    ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK) << c.what;
    Header h = Next(f.apdu);
    auto n = static_cast<int32_t>(h.length);
    ZelStatus status = ZEL_OK;
    int64_t number = -7;
    char text[8];
    // Filled with a byte other than NUL, so an empty BCD value passes only if ReadBcd writes the
    // terminator itself.
    std::memset(text, 'z', sizeof text);
    int32_t i = 0;
    uint32_t u = 0;
    uint8_t b = 9;
    switch (c.kind) {
      case kInt: status = f.apdu.ReadInt(&i, n), number = i; break;
      case kUInt: status = f.apdu.ReadUInt(&u, n), number = u; break;
      case kBits: status = f.apdu.ReadBits(&u, n), number = u; break;
      case kBcd: status = f.apdu.ReadBcd(text, 7, n); break;
      case kBool: status = f.apdu.ReadBool(&b), number = b; break;
    }
    EXPECT_EQ(status, c.status) << c.what;
    if (status != ZEL_OK) continue;
    if (c.kind == kBcd) {
      EXPECT_STREQ(text, c.text) << c.what;
    } else {
      EXPECT_EQ(number, c.number) << c.what;
    }
  }
}

TEST(ApduReader, ShortValues) {
  // The APDU ends before the value each reader asks for.
  ApduOverFake f(false);
  char buffer[8];
  int32_t i = 0;
  uint32_t u = 0;
  uint8_t b = 0;
  // The APDU length is 3 and the invoke ID uses all of it, so the reads below find an empty body.
  f.lower.Feed(Apdu(0xA3, 1, ""));
  ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
  EXPECT_EQ(f.apdu.ReadBytes(buffer, 1), ZEL_READING_BINARY_DATA);
  EXPECT_EQ(f.apdu.ReadString(buffer, 1), ZEL_READING_STRING_DATA);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(f.apdu.ReadBool(&b), ZEL_READING_BINARY_DATA);
  EXPECT_EQ(f.apdu.ReadBcd(buffer, 8, 1), ZEL_READING_BCD_DATA);
  EXPECT_EQ(f.apdu.ReadInt(&i, 2), ZEL_READING_INTEGER_DATA);
  EXPECT_EQ(f.apdu.ReadUInt(&u, 2), ZEL_READING_INTEGER_DATA);
  EXPECT_EQ(f.apdu.ReadBits(&u, 2), ZEL_READING_BIT_STRING_DATA);
  EXPECT_EQ(f.apdu.ReadBytes(buffer, -1), ZEL_ILLEGAL_ARGUMENT_VALUE);
  int reads = f.lower.reads;
  // The count is compared with what the APDU still holds before the lower layer is called. The
  // buffer has eight bytes for a count of 2^30, so the refusal has to come first.
  EXPECT_EQ(f.apdu.ReadBytes(buffer, 1 << 30), ZEL_READING_BINARY_DATA);  // refused before any read
  EXPECT_EQ(f.lower.reads, reads);
  uint16_t tag = 0;
  uint32_t length = 0;
  // Without tracking, the end of the body shows as a missing tag; a tracking reader reports
  // ZEL_NO_MORE_DATA at this point.
  EXPECT_EQ(f.apdu.ReadFieldHeader(&tag, &length), ZEL_READING_FIELD_TAG);

  ApduOverFake g(false);
  g.lower.Feed(Apdu(0xA3, 1, "\x80"));
  ASSERT_EQ(g.apdu.BeginApdu(), ZEL_OK);
  EXPECT_EQ(g.apdu.ReadFieldHeader(&tag, &length), ZEL_READING_FIELD_LENGTH);
}

// Lengths and depths from the wire are checked before anything is read or allocated for them.
TEST(ApduReader, HostileLengthsAndDepth) {
  uint16_t tag = 0;
  uint32_t length = 0;
  // In the first body the child 80 0A claims ten bytes where three are left. A 32-bit length fits
  // in five base-128 bytes, so a sixth is refused. 8F FF FF FF 7F is 0xFFFFFFFF, which would wrap
  // if it were added to a position in 32 bits. In the last body 81 promises another length byte
  // that does not come.
  const struct {
    const char* what;
    std::string body;
  } lengths[] = {
      {"field longer than its parent", Field(0x30, Bytes({0x80, 0x0A, 1, 2, 3}))},
      {"field longer than the APDU", Bytes({0x80, 0x0A, 1, 2})},
      {"length of 6 bytes", Bytes({0x80, 0x81, 0x81, 0x81, 0x81, 0x81, 0x00})},
      {"length near 2^32", Bytes({0x80, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"length cut off", Bytes({0x80, 0x81})},
  };
  for (bool tracking : {true, false}) {
    for (const auto& c : lengths) {
      ApduOverFake f(tracking);
      f.lower.Feed(Apdu(0xA3, 1, c.body));
      ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
      ZelStatus status = f.apdu.ReadFieldHeader(&tag, &length);
      // The outer 0x30 of the first case is valid and is read normally; its child carries the bad
      // length, so that case needs a second read.
      if (status == ZEL_OK && tag == 0x30) status = f.apdu.ReadFieldHeader(&tag, &length);
      EXPECT_EQ(status, ZEL_READING_FIELD_LENGTH) << c.what << " tracking " << tracking;
    }
  }

  // 120 nested constructed fields: the level that would be number 101 is refused.
  std::string nested;
  for (int i = 0; i < 120; ++i) nested = Field(0xA0, nested);
  ApduOverFake f;
  f.lower.Feed(Apdu(0xA3, 1, nested));
  ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
  int opened = 0;
  ZelStatus status = ZEL_OK;
  while ((status = f.apdu.ReadFieldHeader(&tag, &length)) == ZEL_OK) ++opened;
  EXPECT_EQ(status, ZEL_TOO_MANY_END_SEQS);
  // Level 0 uses one of the ZEL_APDU_MAX_DEPTH levels, so fields can open one fewer. The refused
  // field leaves the depth as it was.
  EXPECT_EQ(opened, ZEL_APDU_MAX_DEPTH - 1);
  EXPECT_EQ(f.apdu.GetDepth(), ZEL_APDU_MAX_DEPTH - 1);
}

// An APDU that announces more than the peer sends: the reader gives up instead of waiting forever.
TEST(ApduReader, SkipEndsOnSilence) {
  ApduOverFake f;
  f.lower.Feed(Bytes({0xA3, 0x40, 0x02, 0x01, 0x07}));
  ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
  // 0x40 is 64 and the invoke ID took three bytes, so 61 (0x3D) are still owed. The next BeginApdu
  // has to skip them first and meets silence.
  EXPECT_EQ(f.apdu.GetRemaining(), 0x3D);
  int readsBefore = f.lower.reads;
  EXPECT_EQ(f.apdu.BeginApdu(), ZEL_DEVICE_TIMEOUT);
  EXPECT_LE(f.lower.reads - readsBefore, 2);

  // EndLevel over a silent rest returns, and the reader reports the silence next.
  ApduOverFake g;
  // The field A0 30 claims 48 bytes and three arrive, so EndLevel has 45 left to skip.
  g.lower.Feed(Bytes({0xA3, 0x40, 0x02, 0x01, 0x07, 0xA0, 0x30, 0x80, 0x01, 0x01}));
  ASSERT_EQ(g.apdu.BeginApdu(), ZEL_OK);
  uint16_t tag = 0;
  uint32_t length = 0;
  ASSERT_EQ(g.apdu.ReadFieldHeader(&tag, &length), ZEL_OK);
  ASSERT_EQ(g.apdu.ReadFieldHeader(&tag, &length), ZEL_OK);
  int32_t v = 0;
  ASSERT_EQ(g.apdu.ReadInt(&v, 1), ZEL_OK);
  EXPECT_EQ(g.apdu.EndLevel(), ZEL_OK);
  EXPECT_EQ(g.apdu.BeginApdu(), ZEL_DEVICE_TIMEOUT);

  // A failure below ends the skip with its status.
  ApduOverFake h;
  h.lower.Feed(Bytes({0xA3, 0x40, 0x02, 0x01, 0x07}));
  ASSERT_EQ(h.apdu.BeginApdu(), ZEL_OK);
  h.lower.readStatus = ZEL_CANNOT_ACCESS_DEVICE;
  EXPECT_EQ(h.apdu.BeginApdu(), ZEL_CANNOT_ACCESS_DEVICE);
}

// Builder output read back by the reader, with lengths long enough to need several bytes.
TEST(ApduRoundTrip, BuilderToReader) {
  ApduOverFake f;
  std::string big(300, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  cZelApduBuilder b;
  b.StartOp(3);
  b.OpenSeq();
  b.AddInt(0, -70000);
  b.OpenContext(10);
  b.AddBinary(1, big.data(), static_cast<int32_t>(big.size()));
  b.AddBits(2, 0x80000101u);
  b.Close();
  b.AddBcd(3, "5551234");
  b.AddUInt(4, 4000000000u);
  b.Close();
  f.apdu.SetInvokeId(1234);
  ASSERT_EQ(b.Send(f.apdu), ZEL_OK);

  ApduOverFake r;
  r.lower.chunk = 7;
  r.lower.Feed(f.lower.out);
  cZelApdu& a = r.apdu;
  ASSERT_EQ(a.BeginApdu(), ZEL_OK);
  EXPECT_EQ(a.GetOpCode(), 3);
  EXPECT_EQ(a.GetInvokeId(), 1234);
  Header h = Next(a);
  EXPECT_EQ(h.tag, 0x30);
  int32_t i = 0;
  uint32_t u = 0;
  h = Next(a);
  ASSERT_EQ(a.ReadInt(&i, static_cast<int32_t>(h.length)), ZEL_OK);
  EXPECT_EQ(i, -70000);
  h = Next(a);
  // Context number 10 becomes 0xA0 | 10. Its content of 303 + 7 = 310 bytes needs a two-byte
  // length.
  EXPECT_EQ(h.tag, 0xAA);
  h = Next(a);
  ASSERT_EQ(h.length, 300u);
  std::string got(300, '\0');
  ASSERT_EQ(a.ReadBytes(got.data(), 300), ZEL_OK);
  EXPECT_EQ(got, big);
  h = Next(a);
  ASSERT_EQ(a.ReadBits(&u, static_cast<int32_t>(h.length)), ZEL_OK);
  EXPECT_EQ(u, 0x80000101u);
  // Both fields of the context have been read, but its level stays open until EndLevel; the BCD
  // field that follows belongs to the sequence.
  ASSERT_EQ(a.EndLevel(), ZEL_OK);
  h = Next(a);
  char digits[16];
  ASSERT_EQ(a.ReadBcd(digits, sizeof digits, static_cast<int32_t>(h.length)), ZEL_OK);
  EXPECT_STREQ(digits, "5551234");
  h = Next(a);
  // 4000000000 goes out as EE 6B 28 00 with no leading zero, so it needs ReadUInt; read as a
  // signed number those bytes would be negative.
  ASSERT_EQ(a.ReadUInt(&u, static_cast<int32_t>(h.length)), ZEL_OK);
  EXPECT_EQ(u, 4000000000u);
  Next(a, ZEL_NO_MORE_DATA);
  EXPECT_EQ(a.GetRemaining(), 0);
}

// A lower layer that, once its script is read, hands out one byte per read, half a second of virtual
// time apart, without end.
class TricklingLayer : public FakeLayer {
 public:
  explicit TricklingLayer(zel::VirtualClock& clock) : clock_(clock) {}
  int32_t Read(void* buffer, int32_t length, float seconds) override {
    // The scripted bytes come first, so a valid header can be read before the trickle begins. As a
    // byte then arrives on each call, silence cannot end a skip here; elapsed time or a cancel has
    // to.
    if (pos < in.size() || length <= 0) return FakeLayer::Read(buffer, length, seconds);
    clock_.Advance(500);
    static_cast<uint8_t*>(buffer)[0] = 0;
    return 1;
  }

 private:
  zel::VirtualClock& clock_;
};

TEST(ApduSkip, TricklingRestIsPassedOverWithinTheAnswerWaitOrUntilCancel) {
  struct Case {
    const char* name;
    int cancelAfter;  // -1: never
    // Bounds on the virtual time that EndLevel may use. 600000 ms is 1200 reads of 500 ms; for the
    // cancel, 20 steps of 500 ms make 10000 ms, the middle of its range.
    uint32_t minMs, maxMs;
  } cases[] = {
      {"the answer wait runs out", -1, 600000, 601000},
      {"cancel", 20, 9000, 11000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zel::VirtualClock clock(1000, 0);
    zel::ScopedTickSource use(&clock);
    TricklingLayer lower(clock);
    cZelApdu apdu(&lower);
    apdu.SetTracking(true);
    apdu.Connect();
    // About 2 GB announced.
    lower.Feed(Bytes({0xA2, 0x83, 0x7F, 0xFF, 0xFF, 0x00, 0x02, 0x01, 0x01, 0x30, 0x83, 0x7F, 0xFF, 0xFE, 0x00, 0x02,
                      0x01, 0x06}));
    ASSERT_EQ(apdu.BeginApdu(), 0);
    CancelAfter cancel{c.cancelAfter};
    // The cancel object lives in this loop pass, so the procedure must be withdrawn before the
    // pass ends; the call with null pointers below does that.
    if (c.cancelAfter >= 0) ZelSetCancelProc(&CancelAfter::Proc, &cancel);
    uint32_t start = clock.Peek();
    // BeginApdu consumed the sequence header, so the reader is at level 0 and this skips the whole
    // rest of the APDU. The result is not checked; the elapsed time is.
    apdu.EndLevel();
    ZelSetCancelProc(nullptr, nullptr);
    EXPECT_GE(clock.Peek() - start, c.minMs);
    EXPECT_LE(clock.Peek() - start, c.maxMs);
  }
}

}  // namespace
