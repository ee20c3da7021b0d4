// The service's own codec against the wire format's worked byte examples.
#include <gtest/gtest.h>

#include "apdu_codec.h"
#include "client.h"

using peer::Node;
using peertest::Bytes;
using peertest::Hex;

namespace {

Bytes Write(const Node& n) {
  Bytes out;
  n.WriteTo(out);
  return out;
}

// The worked sign-on of a three-character user "555", no password, client "UNINITIALIZED", MEDLevel 2.
const char* kSignOnHex =
    "A1 31 02 01 00 02 01 01 30 29 80 03 35 35 35 83 01 01 84 01 01 AB 1C 80 05 57 49 4E 33 32 81 0D 55 4E"
    " 49 4E 49 54 49 41 4C 49 5A 45 44 82 01 02 83 01 16";

// Each row pins one encoding by its exact bytes. INT takes the fewest two's complement bytes that
// keep the sign: 128 needs a leading 00, -128 fits in the single byte 80, and -129 needs FF 7F.
// UINT has no sign to protect, so 0xFFFFFFFF stays at four bytes. An odd number of BCD digits is
// filled up with an F nibble, so 123 becomes 12 3F.
TEST(PeerCodec, ValueEncodingsMatchTheWireForm) {
  // In a Bits value the first byte counts the unused bits at the end, and bit 0 is the top bit of
  // the byte after it. So 5, bits 0 and 2, gives A0 with 5 unused, and 0xA0000, bits 17 and 19,
  // gives 50 in the third data byte with 4 unused. Zero has no value bytes, not even the count.
  struct Case {
    Node node;
    const char* hex;
  } cases[] = {
      {Node::Int(0, 0), "80 01 00"},
      {Node::Int(0, 127), "80 01 7F"},
      {Node::Int(0, 128), "80 02 00 80"},
      {Node::Int(0, -1), "80 01 FF"},
      {Node::Int(0, -128), "80 01 80"},
      {Node::Int(0, -129), "80 02 FF 7F"},
      {Node::Int(0, 255), "80 02 00 FF"},
      {Node::Int(0, 65537), "80 03 01 00 01"},
      {Node::UInt(1, 0), "81 01 00"},
      {Node::UInt(1, 0xFFFFFFFFu), "81 04 FF FF FF FF"},
      {Node::Bits(3, 0), "83 00"},
      {Node::Bits(3, 5), "83 02 05 A0"},
      {Node::Bits(3, 1u << 8), "83 03 07 00 80"},
      {Node::Bits(3, 1u << 31), "83 05 00 00 00 00 01"},
      {Node::Bits(6, 0xA0000), "86 04 04 00 00 50"},
      {Node::Bcd(10, "1234"), "8A 02 12 34"},
      {Node::Bcd(10, "123"), "8A 02 12 3F"},
      {Node::Str(11, "ab"), "8B 02 61 62"},
      {Node::Seq({}), "30 00"},
      {Node::Ctx(2, {Node::Int(0, 1)}), "A2 03 80 01 01"},
  };
  for (const Case& c : cases) EXPECT_EQ(Write(c.node), Hex(c.hex)) << c.hex;
}

// The two forms agree only up to 127. A field length is split into groups of seven bits, highest
// first, with the top bit set on every byte but the last: 300 is 2 * 128 + 44, so 82 2C. An APDU
// length puts the number of length bytes less one in the low bits of the first byte, then the
// plain big-endian value: 300 becomes 81 01 2C.
TEST(PeerCodec, LengthFormsOfFieldsAndApdus) {
  struct Case {
    uint32_t n;
    const char* field;
    const char* apdu;
  } cases[] = {
      {0, "00", "00"},        {127, "7F", "7F"},           {128, "81 00", "80 80"},
      {200, "81 48", "80 C8"}, {300, "82 2C", "81 01 2C"}, {16384, "81 80 00", "81 40 00"},
  };
  for (const Case& c : cases) {
    Bytes f, a;
    peer::WriteFieldLength(f, c.n);
    peer::WriteApduLength(a, c.n);
    EXPECT_EQ(f, Hex(c.field)) << c.n;
    EXPECT_EQ(a, Hex(c.apdu)) << c.n;
  }
  // A reader's view: a field length 81 80 00 is 16384.
  Bytes field = Hex("84 81 80 00");
  // The 4 covers the tag and its three length bytes, so the value is exactly the 16384 bytes that
  // the header announces.
  field.resize(4 + 16384, 0x41);
  auto fields = peer::DecodeFields(field.data(), field.size());
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].value.size(), 16384u);
}

TEST(PeerCodec, WorkedSignOnDecodesAndRebuilds) {
  Bytes wire = Hex(kSignOnHex);
  auto a = peer::DecodeApdu(wire);
  // ASSERT, not EXPECT, because the lines below dereference the result.
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type, peer::kInvoke);
  EXPECT_EQ(a->invokeId, 0);
  EXPECT_EQ(a->op, 1);
  ASSERT_EQ(a->fields.size(), 1u);
  const peer::Field& arg = a->fields[0];
  EXPECT_EQ(arg.tag, peer::kSeqTag);
  EXPECT_EQ(arg.Find(peer::Prim(0))->AsString(), "555");
  EXPECT_EQ(arg.Find(peer::Prim(3))->AsInt(), 1);
  EXPECT_EQ(arg.Find(peer::Prim(4))->AsInt(), 1);
  // Cons(11) is the byte AB; a primitive field with the same number would be 8B and is a different
  // tag to Find.
  const peer::Field* client = arg.Find(peer::Cons(11));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Find(peer::Prim(0))->AsString(), "WIN32");
  EXPECT_EQ(client->Find(peer::Prim(1))->AsString(), "UNINITIALIZED");
  EXPECT_EQ(client->Find(peer::Prim(2))->AsInt(), 2);
  EXPECT_EQ(client->Find(peer::Prim(3))->AsInt(), 22);

  Bytes rebuilt = peer::BuildInvoke(
      0, 1,
      {Node::Seq({Node::Str(0, "555"), Node::Int(3, 1), Node::Int(4, 1),
                  Node::Ctx(11, {Node::Str(0, "WIN32"), Node::Str(1, "UNINITIALIZED"), Node::Int(2, 2),
                                 Node::Int(3, 22)})})});
  // Equality of whole buffers also fixes the field order and the choice of the shortest lengths,
  // which the lookups by tag above would not notice.
  EXPECT_EQ(rebuilt, wire);
}

TEST(PeerCodec, ApduHeadersAndAnswerForms) {
  Bytes invoke = peer::BuildInvoke(300, 1, {Node::Raw(0x04, Bytes(8, 0))});
  // The invoke ID 300 needs two bytes, 01 2C. The length 11 hex is 17: four bytes of ID, three of
  // operation and ten of raw field; with the two header bytes that makes 19.
  EXPECT_EQ(Bytes(invoke.begin(), invoke.begin() + 9), Hex("A1 11 02 02 01 2C 02 01 01"));
  EXPECT_EQ(invoke.size(), 19u);

  EXPECT_EQ(peer::BuildEmptyResult(7), Hex("A2 03 02 01 07"));
  EXPECT_EQ(peer::BuildReject(7, 0x80, 2), Hex("A4 06 02 01 07 80 01 02"));
  EXPECT_EQ(peer::BuildError(7, Node::Integer(7)), Hex("A3 06 02 01 07 02 01 07"));
  EXPECT_EQ(peer::BuildResult(7, 3, {Node::Seq({Node::Int(0, 1234)})}),
            Hex("A2 0E 02 01 07 30 09 02 01 03 30 04 80 02 04 D2"));

  // A result longer than 127 bytes takes the long APDU length form inside and out.
  Bytes big = peer::BuildResult(1, 6, {Node::Bin(9, Bytes(200, 0x55))});
  // The lengths add up from the inside: the field takes 1 + 2 + 200 = 203 bytes, the operation
  // brings the SEQ to 206 (CE), and its three-byte header plus the invoke ID bring the APDU to 212
  // (D4).
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 3), Hex("A2 80 D4"));
  EXPECT_EQ(Bytes(big.begin() + 6, big.begin() + 9), Hex("30 80 CE"));
  auto back = peer::DecodeApdu(big);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->op, 6);
  EXPECT_EQ(back->fields.at(0).value.size(), 200u);
}

TEST(PeerCodec, RefusesMalformedApdus) {
  const char* bad[] = {
      "A5 03 02 01 00",                 // unknown type
      "A1 02 02 01",                    // APDU length below 3
      "A1 84 00 00 00 00 03",           // more than 4 length bytes
      "A1 06 02 03 00 00 00 02",        // invoke ID of 3 bytes
      "A1 08 02 01 00 02 01 03 30 05",  // SEQ longer than what is left
      "A1 09 02 01 00 02 01 03 30",     // length says more than the bytes hold
  };
  // Each refusal must also give a reason, so a decoder path that returns nothing without filling
  // in the text fails here.
  for (const char* hex : bad) {
    std::string why;
    EXPECT_FALSE(peer::DecodeApdu(Hex(hex), &why)) << hex;
    EXPECT_FALSE(why.empty()) << hex;
  }
  EXPECT_EQ(peer::ApduTotalLength(Hex("A5").data(), 1), -1);
  EXPECT_EQ(peer::ApduTotalLength(Hex("A1 84").data(), 2), -1);

  // 101 nested constructed fields are refused rather than followed.
  Bytes deep;
  for (int i = 0; i < 101; ++i) {
    deep.insert(deep.begin(), static_cast<uint8_t>(2 * i));
    deep.insert(deep.begin(), 0xA0);
  }
  Bytes apdu = Hex("A1");
  Bytes rest = Hex("02 01 00 02 01 03");
  rest.insert(rest.end(), deep.begin(), deep.end());
  peer::WriteApduLength(apdu, static_cast<int64_t>(rest.size()));
  apdu.insert(apdu.end(), rest.begin(), rest.end());
  EXPECT_FALSE(peer::DecodeApdu(apdu));
}

TEST(PeerCodec, FieldValueReaders) {
  // Decodes a single field from hex; at(0) throws when nothing was decoded, which fails the test
  // instead of reading past the end.
  auto f = [](const char* hex) {
    Bytes b = Hex(hex);
    return peer::DecodeFields(b.data(), b.size()).at(0);
  };
  // These run the encodings in reverse: AsInt extends the sign of the first byte, AsBits undoes
  // the reversed bit order, and AsBcd drops the F filler.
  EXPECT_EQ(f("80 02 FF 7F").AsInt(), -129);
  EXPECT_EQ(f("80 02 00 80").AsInt(), 128);
  EXPECT_EQ(f("81 04 FF FF FF FF").AsUInt(), 0xFFFFFFFFu);
  EXPECT_EQ(f("83 02 05 A0").AsBits(), 5u);
  EXPECT_EQ(f("83 05 00 00 00 00 01").AsBits(), 1u << 31);
  EXPECT_EQ(f("8A 02 12 3F").AsBcd(), "123");
  EXPECT_EQ(f("8A 02 12 34").AsBcd(), "1234");
}

}  // namespace
