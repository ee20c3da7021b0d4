/*
 * Checks the bytes that cZelApduBuilder and the write calls of cZelApdu put out, by comparing what
 * reaches an in-memory lower layer with the expected encoding. The builder collects fields after
 * StartOp, and Send fills in the enclosing lengths and passes everything to the writer. The fake
 * layer also records flushes, message ends and write sizes, and can stop accepting bytes at a
 * chosen point to show which step reports it. Later tests cover the connection states and fields
 * whose content is read from a file during Send.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "apdu_fixture.h"

using namespace zeltest;

namespace {

const std::string kSignOn = Bytes({0xA1, 0x31, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x30, 0x29, 0x80, 0x03, '1',
                                   '2',  '3',  0x83, 0x01, 0x01, 0x84, 0x01, 0x01, 0xAB, 0x1C, 0x80, 0x05, 0x57,
                                   0x49, 0x4E, 0x33, 0x32, 0x81, 0x0D, 0x55, 0x4E, 0x49, 0x4E, 0x49, 0x54, 0x49,
                                   0x41, 0x4C, 0x49, 0x5A, 0x45, 0x44, 0x82, 0x01, 0x02, 0x83, 0x01, 0x16});

// Builds the message in kSignOn. The ASSERT macros return from this helper alone, so after a
// failed step the calling test still goes on to Send.
void BuildSignOn(cZelApduBuilder& b) {
  ASSERT_EQ(b.StartOp(1), ZEL_OK);
  ASSERT_EQ(b.OpenSeq(), ZEL_OK);
  ASSERT_EQ(b.AddString(0, "123"), ZEL_OK);
  ASSERT_EQ(b.AddInt(3, 1), ZEL_OK);
  ASSERT_EQ(b.AddInt(4, 1), ZEL_OK);
  ASSERT_EQ(b.OpenContext(11), ZEL_OK);
  ASSERT_EQ(b.AddString(0, "WIN32"), ZEL_OK);
  ASSERT_EQ(b.AddString(1, "UNINITIALIZED", -1), ZEL_OK);
  ASSERT_EQ(b.AddInt(2, 2), ZEL_OK);
  ASSERT_EQ(b.AddInt(3, 22), ZEL_OK);
  ASSERT_EQ(b.Close(), ZEL_OK);
  ASSERT_EQ(b.Close(), ZEL_OK);
}

TEST(ApduBuilder, SignOnBytes) {
  ApduOverFake f;
  cZelApduBuilder b;
  BuildSignOn(b);
  ASSERT_EQ(b.Send(f.apdu), ZEL_OK);
  EXPECT_EQ(Hex(f.lower.out), Hex(kSignOn));
  EXPECT_EQ(f.lower.flushes, 1);  // unread input is discarded before the request goes out
  ASSERT_EQ(f.lower.ends.size(), 1u);
  // The mark holds the output length at the moment the message was ended, so a single mark at the
  // full size means one end, after the last byte.
  EXPECT_EQ(f.lower.ends[0], kSignOn.size());
  EXPECT_EQ(f.apdu.GetOpCode(), 1);
}

// A write that stops short reports the step it stopped in.
TEST(ApduBuilder, ShortWritesNameTheStep) {
  const struct {
    // The number of bytes the lower layer accepts, and so an offset into kSignOn. At 8 the
    // sequence tag 0x30 is next, at 9 its length, at 12 the text 123 and at 17 the value of 83 01
    // 01. Offset 2 is the invoke ID, which reports the same status as the type byte; offset 5 is
    // the operation code, which gives a timeout.
    int32_t room;
    ZelStatus status;
  } cases[] = {{0, ZEL_WRITING_APDU_TYPE},  {1, ZEL_WRITING_APDU_LENGTH}, {2, ZEL_WRITING_APDU_TYPE},
               {5, ZEL_DEVICE_TIMEOUT},     {8, ZEL_WRITING_FIELD_TAG},   {9, ZEL_WRITING_FIELD_LENGTH},
               {12, ZEL_WRITING_BINARY_DATA}, {17, ZEL_WRITING_INTEGER_DATA}};
  for (const auto& c : cases) {
    ApduOverFake f;
    f.lower.writeRoom = c.room;
    cZelApduBuilder b;
    BuildSignOn(b);
    EXPECT_EQ(b.Send(f.apdu), c.status) << "room " << c.room;
  }
  ApduOverFake f;
  f.lower.writeStatus = ZEL_CANNOT_ACCESS_DEVICE;  // a failure below passes up unchanged
  cZelApduBuilder b;
  BuildSignOn(b);
  EXPECT_EQ(b.Send(f.apdu), ZEL_CANNOT_ACCESS_DEVICE);
}

TEST(ApduBuilder, StructureErrors) {
  ApduOverFake f;
  cZelApduBuilder b;
  EXPECT_EQ(b.Close(), ZEL_TOO_MANY_END_SEQS);
  EXPECT_EQ(b.Send(f.apdu), ZEL_ILLEGAL_ARGUMENT_VALUE);  // nothing to send
  EXPECT_EQ(f.lower.out, "");
  ASSERT_EQ(b.StartOp(3), ZEL_OK);
  // Tag numbers have five bits. 32 would reach bit 0x20, the mark of a constructed field, so it is
  // refused, and the builder stays usable.
  EXPECT_EQ(b.OpenContext(32), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(b.AddInt(32, 1), ZEL_ILLEGAL_ARGUMENT_VALUE);
  // StartOp has already opened level 0, so this loop starts at 1; the closing loop below includes
  // level 0 and runs from 0.
  for (int i = 1; i < ZEL_APDU_MAX_DEPTH; ++i) ASSERT_EQ(b.OpenSeq(), ZEL_OK) << i;
  EXPECT_EQ(b.OpenSeq(), ZEL_TOO_MANY_END_SEQS);
  for (int i = 0; i < ZEL_APDU_MAX_DEPTH; ++i) ASSERT_EQ(b.Close(), ZEL_OK) << i;
  EXPECT_EQ(b.Close(), ZEL_TOO_MANY_END_SEQS);
}

// Entries left open still get their lengths; StartOp begins afresh.
TEST(ApduBuilder, SendClosesOpenEntriesAndStartOpEmpties) {
  ApduOverFake f;
  cZelApduBuilder b;
  b.StartOp(9);
  b.AddInt(7, 7);
  b.StartOp(3);
  b.OpenSeq();
  b.OpenContext(2);
  b.AddUInt(0, 300);
  // The lengths add up from the inside: 80 02 01 2C is 4 bytes, the context with its header 6, the
  // sequence with its header 8, and 6 bytes of invoke ID and operation code make 14 (0x0E).
  ASSERT_EQ(b.Send(f.apdu), ZEL_OK);
  EXPECT_EQ(Hex(f.lower.out), "A1 0E 02 01 00 02 01 03 30 06 A2 04 80 02 01 2C");
}

TEST(ApduBuilder, EveryFieldKind) {
  ApduOverFake f;
  f.apdu.SetInvokeId(300);
  const uint8_t raw[3] = {0x00, 0xFF, 0x7E};
  cZelApduBuilder b;
  b.StartOp(6);
  b.AddString(1, "abcdef", 2);
  // A null string still produces its field, with length 0, as do the empty bit set and the empty
  // digit string below.
  b.AddString(2, nullptr);
  b.AddInt(3, -129);
  b.AddUInt(4, 0x80000000u);
  b.AddBits(5, 5);
  b.AddBits(6, 0);
  b.AddBcd(7, "12345");
  b.AddBcd(8, "");
  b.AddBinary(9, raw, 3);
  ASSERT_EQ(b.Send(f.apdu), ZEL_OK);
  EXPECT_EQ(Hex(f.lower.out),
            "A1 29 02 02 01 2C 02 01 06 "
            "81 02 61 62 82 00 83 02 FF 7F 84 04 80 00 00 00 85 02 05 A0 86 00 "
            "87 03 12 34 5F 88 00 89 03 00 FF 7E");
}

// One write call per encoder, checked against the wire form.
TEST(ApduWriter, ValueEncodings) {
  using Fn = std::function<ZelStatus(cZelApdu&)>;
  // INT uses the fewest two's complement bytes that keep the sign, so 127 is 7F but 128 is 00 80;
  // UINT adds no such zero. The field length 300 is 2 * 128 + 44, written 82 2C, while the APDU
  // length 300 is 81 01 2C. A negative APDU length is written as 0. Bit 9 is the second bit from
  // the top of the second data byte, 40, with 6 unused bits below it.
  const struct {
    const char* what;
    Fn write;
    const char* hex;
  } cases[] = {
      {"INT 0", [](cZelApdu& a) { return a.WriteInt(0x80, 0); }, "80 01 00"},
      {"INT 127", [](cZelApdu& a) { return a.WriteInt(0x80, 127); }, "80 01 7F"},
      {"INT 128", [](cZelApdu& a) { return a.WriteInt(0x80, 128); }, "80 02 00 80"},
      {"INT 255", [](cZelApdu& a) { return a.WriteInt(0x80, 255); }, "80 02 00 FF"},
      {"INT 65537", [](cZelApdu& a) { return a.WriteInt(0x80, 65537); }, "80 03 01 00 01"},
      {"INT -1", [](cZelApdu& a) { return a.WriteInt(0x80, -1); }, "80 01 FF"},
      {"INT -128", [](cZelApdu& a) { return a.WriteInt(0x80, -128); }, "80 01 80"},
      {"INT -129", [](cZelApdu& a) { return a.WriteInt(0x80, -129); }, "80 02 FF 7F"},
      {"INT min", [](cZelApdu& a) { return a.WriteInt(0x80, INT32_MIN); }, "80 04 80 00 00 00"},
      {"UINT 0", [](cZelApdu& a) { return a.WriteUInt(0x81, 0); }, "81 01 00"},
      {"UINT 255", [](cZelApdu& a) { return a.WriteUInt(0x81, 255); }, "81 01 FF"},
      {"UINT max", [](cZelApdu& a) { return a.WriteUInt(0x81, UINT32_MAX); }, "81 04 FF FF FF FF"},
      {"BITS empty", [](cZelApdu& a) { return a.WriteBits(0x82, 0); }, "82 00"},
      {"BITS {0,2}", [](cZelApdu& a) { return a.WriteBits(0x82, 5); }, "82 02 05 A0"},
      {"BITS {8}", [](cZelApdu& a) { return a.WriteBits(0x82, 1u << 8); }, "82 03 07 00 80"},
      {"BITS {9}", [](cZelApdu& a) { return a.WriteBits(0x82, 1u << 9); }, "82 03 06 00 40"},
      {"BITS {31}", [](cZelApdu& a) { return a.WriteBits(0x82, 1u << 31); }, "82 05 00 00 00 00 01"},
      {"BCD 1234", [](cZelApdu& a) { return a.WriteBcd(0x83, "1234", -1); }, "83 02 12 34"},
      {"BCD 123", [](cZelApdu& a) { return a.WriteBcd(0x83, "123", -1); }, "83 02 12 3F"},
      {"BCD count", [](cZelApdu& a) { return a.WriteBcd(0x83, "98765", 3); }, "83 02 98 7F"},
      {"STRING", [](cZelApdu& a) { return a.WriteBinary(0x84, "hi", 2); }, "84 02 68 69"},
      {"BINARY 0", [](cZelApdu& a) { return a.WriteBinary(0x84, "x", 0); }, "84 00"},
      {"length 127", [](cZelApdu& a) { return a.WriteTagLength(0xA1, 127); }, "A1 7F"},
      {"length 128", [](cZelApdu& a) { return a.WriteTagLength(0xA1, 128); }, "A1 81 00"},
      {"length 300", [](cZelApdu& a) { return a.WriteTagLength(0xA1, 300); }, "A1 82 2C"},
      {"length 16384", [](cZelApdu& a) { return a.WriteTagLength(0xA1, 16384); }, "A1 81 80 00"},
      {"length max", [](cZelApdu& a) { return a.WriteTagLength(0xA1, UINT32_MAX); }, "A1 8F FF FF FF 7F"},
      {"APDU 0", [](cZelApdu& a) { return a.WriteApduHeader(0xA2, 0); }, "A2 00"},
      {"APDU -5", [](cZelApdu& a) { return a.WriteApduHeader(0xA2, -5); }, "A2 00"},
      {"APDU 127", [](cZelApdu& a) { return a.WriteApduHeader(0xA2, 127); }, "A2 7F"},
      {"APDU 200", [](cZelApdu& a) { return a.WriteApduHeader(0xA2, 200); }, "A2 80 C8"},
      {"APDU 300", [](cZelApdu& a) { return a.WriteApduHeader(0xA2, 300); }, "A2 81 01 2C"},
      {"APDU 2^24", [](cZelApdu& a) { return a.WriteApduHeader(0xA2, 1 << 24); }, "A2 83 01 00 00 00"},
      {"Invoke ID 300",
       [](cZelApdu& a) {
         a.SetInvokeId(300);
         // The length adds the header's own parts to the 10 body bytes: 4 for the two-byte ID and
         // 3 for the operation code make 17 (0x11).
         return a.WriteInvokeHeader(1, 10);
       },
       "A1 11 02 02 01 2C 02 01 01"},
      {"Invoke ID 255",
       [](cZelApdu& a) {
         a.SetInvokeId(255);
         return a.WriteInvokeHeader(40, 0);
       },
       "A1 06 02 01 FF 02 01 28"},
  };
  for (const auto& c : cases) {
    ApduOverFake f;
    EXPECT_EQ(c.write(f.apdu), ZEL_OK) << c.what;
    EXPECT_EQ(Hex(f.lower.out), c.hex) << c.what;
  }
}

TEST(ApduWriter, RejectEndsTheMessage) {
  ApduOverFake f;
  f.apdu.SetInvokeId(5);
  ASSERT_EQ(f.apdu.WriteReject(0x80, 0x02), ZEL_OK);
  EXPECT_EQ(Hex(f.lower.out), "A4 06 02 01 05 80 01 02");
  ASSERT_EQ(f.lower.ends.size(), 1u);
  EXPECT_EQ(f.lower.ends[0], 8u);
}

TEST(ApduLayer, StateRules) {
  FakeLayer lower;
  cZelApdu apdu(&lower);
  char buffer[4];
  EXPECT_EQ(apdu.LayerNumber(), ZEL_LAYER_APDU);
  // Until Connect or Answer succeeds, these calls are refused, and so is a second Connect or
  // Answer while the layer is open. A failed Connect leaves the state at ZEL_CLOSED, so the same
  // object can try again.
  EXPECT_EQ(apdu.Read(buffer, 4, 1.0f), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(apdu.Write("ab", 2, 1.0f, 0), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(apdu.BeginApdu(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(apdu.Disconnect(), ZEL_NOT_INITIALIZED);
  lower.connectStatus = ZEL_CONNECT_FAILED;
  EXPECT_EQ(apdu.Connect(), ZEL_CONNECT_FAILED);
  EXPECT_EQ(apdu.State(), ZEL_CLOSED);
  lower.connectStatus = 0;
  EXPECT_EQ(apdu.Connect(), ZEL_OK);
  EXPECT_EQ(apdu.State(), ZEL_CALLING);
  EXPECT_EQ(apdu.Connect(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(apdu.Answer(), ZEL_NOT_INITIALIZED);
  EXPECT_EQ(apdu.Read(buffer, 0, 1.0f), 0);
  EXPECT_EQ(apdu.Disconnect(), ZEL_OK);
  EXPECT_EQ(lower.disconnects, 1);
  EXPECT_EQ(apdu.Answer(), ZEL_OK);
  EXPECT_EQ(apdu.State(), ZEL_ANSWERING);
}

}  // namespace

namespace {

class FileField : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/zelapdufileXXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // Stored before the write is checked: gtest runs TearDown even after a fatal failure in SetUp,
    // so the file is still removed.
    path_ = pattern;
    for (int i = 0; i < 2600; ++i) data_.push_back(static_cast<char>(i * 13 + 1));
    ASSERT_EQ(write(fd, data_.data(), data_.size()), static_cast<ssize_t>(data_.size()));
    close(fd);
  }
  void TearDown() override { unlink(path_.c_str()); }

  std::string path_;
  std::string data_;
};

// File contents go out in chunks of at most 1024 bytes, from the offset given.
TEST_F(FileField, SendsInChunksFromOffset) {
  ApduOverFake f;
  cZelApduBuilder b;
  b.StartOp(3);
  ASSERT_EQ(b.AddFile(5, path_.c_str(), 2500, 100), ZEL_OK);
  ASSERT_EQ(b.Send(f.apdu), ZEL_OK);
  // The APDU length 09 CD is 2509: 6 bytes of invoke ID and operation code, 3 of field header and
  // 2500 of content. The field length 93 44 is 19 * 128 + 68 = 2500.
  std::string header = Bytes({0xA1, 0x81, 0x09, 0xCD, 0x02, 0x01, 0x00, 0x02, 0x01, 0x03, 0x85, 0x93, 0x44});
  ASSERT_EQ(f.lower.out.size(), header.size() + 2500);
  EXPECT_EQ(Hex(f.lower.out.substr(0, header.size())), Hex(header));
  EXPECT_EQ(f.lower.out.substr(header.size()), data_.substr(100, 2500));
  std::vector<int32_t> chunks;
  // The header writes are a few bytes each, so the limit of 100 leaves just the content chunks.
  for (int32_t n : f.lower.writeSizes)
    if (n > 100) chunks.push_back(n);
  EXPECT_EQ(chunks, (std::vector<int32_t>{1024, 1024, 452}));
}

TEST_F(FileField, ShortOrMissingFile) {
  const struct {
    const char* name;
    const char* suffix;  // appended to the file's path
    int32_t size;
    // In the first case 1000 + 2000 would end at 3000, past the 2600 bytes in the file.
    uint32_t offset;
    ZelStatus sent;
    const char* out;  // what went out when the send succeeded
  } cases[] = {
      {"shorter than asked", "", 2000, 1000, ZEL_FILE_READ_EOF, nullptr},
      {"missing", ".gone", 10, 0, ZEL_FILE_OPEN, nullptr},
      {"nothing to read", "", 0, 0, ZEL_OK, "A1 08 02 01 00 02 01 03 85 00"},
  };
  for (const auto& c : cases) {
    ApduOverFake f;
    cZelApduBuilder b;
    b.StartOp(3);
    // AddFile succeeds even for a missing file, which surfaces at Send. The path is a temporary
    // string that is gone after this statement, so the test relies on the builder keeping its own
    // copy.
    ASSERT_EQ(b.AddFile(5, (path_ + c.suffix).c_str(), c.size, c.offset), ZEL_OK) << c.name;
    EXPECT_EQ(b.Send(f.apdu), c.sent) << c.name;
    if (c.out) {
      EXPECT_EQ(Hex(f.lower.out), c.out) << c.name;
    }
  }
}

}  // namespace
