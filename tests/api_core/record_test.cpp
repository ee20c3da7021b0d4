/*
 * Checks how records get their invoke IDs, which operation each type stands for, and how records
 * and values are copied, cleared and read from the wire. New records draw IDs from one counter
 * shared by the whole process, so the tests either set it first or run in a fresh process. Copies
 * must own their memory, which is shown by comparing pointers and by destroying the source.
 * Reading takes a value out of an APDU that has already been begun, and allocation failures are
 * injected to show which check comes first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "alloc_seam.h"
#include "apdu_fixture.h"
#include "data/zelrecord.h"

using namespace zeltest;

namespace {

TEST(RecordInvokeId, FirstRecordsOfAProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, counter at its load value
  // The child process reports through its exit code, since expectations inside it would not reach
  // the parent. The parent's own counter is not moved.
  EXPECT_EXIT(
      {
        cZelRecord a(ZEL_REC_SUBMIT);
        cZelRecord b(ZEL_REC_SUBMIT);
        std::exit(a.InvokeId == 1 && b.InvokeId == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RecordInvokeId, CounterWrapsAndFollowsSetInvokeId) {
  cZelRecord r(ZEL_REC_SUBMIT);
  // Sets the record's own ID and the shared counter, so the next record built gets 501.
  ASSERT_EQ(r.SetInvokeId(500), ZEL_OK);
  EXPECT_EQ(r.InvokeId, 500);
  EXPECT_EQ(cZelRecord(ZEL_REC_RETRIEVE).InvokeId, 501);

  // The valid range is 1 to 32767; these are the values just outside it and the largest 16-bit
  // one.
  for (uint16_t bad : {uint16_t{0}, uint16_t{32768}, uint16_t{65535}}) {
    EXPECT_EQ(r.SetInvokeId(bad), ZEL_ILLEGAL_ARGUMENT_VALUE) << bad;
    EXPECT_EQ(r.InvokeId, 500);
  }
  EXPECT_EQ(cZelRecord(ZEL_REC_RETRIEVE).InvokeId, 502);  // refused ids leave the counter

  // The next record takes 32767 and the one after wraps to 1, skipping 0, which is no valid ID to
  // set.
  ASSERT_EQ(r.SetInvokeId(32766), ZEL_OK);
  EXPECT_EQ(cZelRecord(ZEL_REC_WAIT).InvokeId, 32767);
  EXPECT_EQ(cZelRecord(ZEL_REC_WAIT).InvokeId, 1);
  ASSERT_EQ(r.SetInvokeId(32767), ZEL_OK);
  EXPECT_EQ(cZelRecord(ZEL_REC_WAIT).InvokeId, 1);
}

TEST(Record, OpCodeByType) {
  const struct {
    // Setting and getting a profile share operation 9, so the operation alone does not tell the
    // two types apart.
    uint32_t type, op;
  } cases[] = {{ZEL_REC_SIGNON, 1}, {ZEL_REC_SUBMIT, 3},     {ZEL_REC_RETRIEVE, 6},    {ZEL_REC_SETSTATE, 28},
               {ZEL_REC_STATUS, 29}, {ZEL_REC_SETPROFILE, 9}, {ZEL_REC_GETPROFILE, 9}, {ZEL_REC_WAIT, 40}};
  for (const auto& c : cases) EXPECT_EQ(cZelRecord(c.type).GetOpCode(), c.op) << c.type;
}

// A record with owned error parameters: a text and some bytes.
std::unique_ptr<cZelRecord> Failed() {
  auto r = std::make_unique<cZelRecord>(ZEL_REC_SUBMIT);
  r->Outcome = ZEL_OUTCOME_FAILED;
  r->FailureSource = ZEL_SOURCE_ANSWER;
  r->ErrorCode = 13;
  r->ErrorDetail = 3;
  r->ErrorParam1.kind = ZEL_VALUE_TEXT;
  // The record takes over this copy and the array below, so both must be heap memory of their own;
  // a literal could not be released.
  r->ErrorParam1.value.text = ZelStrDup("abc");
  r->ErrorParam1.length = 3;
  r->ErrorParam2.kind = ZEL_VALUE_BINARY;
  // The zero in the middle catches a copy that treats the bytes as a string instead of going by
  // the length.
  r->ErrorParam2.value.binary = new uint8_t[4]{1, 2, 0, 4};
  r->ErrorParam2.length = 4;
  return r;
}

TEST(Record, CloneAssignAndClearCopyOwnedValues) {
  auto r = Failed();
  std::unique_ptr<cZelRecord> c(r->Clone());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->InvokeId, r->InvokeId);
  EXPECT_EQ(c->ErrorCode, 13);
  EXPECT_EQ(c->ErrorDetail, 3);
  EXPECT_EQ(c->Outcome, ZEL_OUTCOME_FAILED);
  EXPECT_EQ(c->FailureSource, ZEL_SOURCE_ANSWER);
  ASSERT_EQ(c->ErrorParam2.length, 4u);
  // Two records sharing one pointer would both release it.
  EXPECT_NE(c->ErrorParam2.value.binary, r->ErrorParam2.value.binary);
  EXPECT_EQ(std::memcmp(c->ErrorParam2.value.binary, "\x01\x02\x00\x04", 4), 0);
  EXPECT_NE(c->ErrorParam1.value.text, r->ErrorParam1.value.text);
  EXPECT_STREQ(c->ErrorParam1.value.text, "abc");
  r.reset();  // the copy stands alone
  EXPECT_STREQ(c->ErrorParam1.value.text, "abc");

  cZelRecord other(ZEL_REC_WAIT);
  other = *c;
  // Self-assignment must not free the text before copying it.
  other = other;
  EXPECT_EQ(other.Type, ZEL_REC_SUBMIT);
  EXPECT_STREQ(other.ErrorParam1.value.text, "abc");
  EXPECT_NE(other.ErrorParam1.value.text, c->ErrorParam1.value.text);

  other.Clear();
  // Clearing empties the contents but keeps the type, and the invoke ID becomes 0 without a new
  // one being drawn.
  EXPECT_EQ(other.Type, ZEL_REC_SUBMIT);
  EXPECT_EQ(other.InvokeId, 0);
  EXPECT_EQ(other.Outcome, ZEL_OUTCOME_NONE);
  EXPECT_EQ(other.FailureSource, ZEL_SOURCE_NONE);
  EXPECT_EQ(other.ErrorCode, 0);
  EXPECT_EQ(other.ErrorDetail, 0);
  EXPECT_EQ(other.ErrorParam1.kind, ZEL_VALUE_EMPTY);
  EXPECT_EQ(other.ErrorParam2.kind, ZEL_VALUE_EMPTY);
}

TEST(Record, OutOfMemory) {
  auto r = Failed();
  ZelLastError = 0;
  {
    AllocFailure fail;
    EXPECT_EQ(r->Clone(), nullptr);
  }
  EXPECT_EQ(ZelLastError, ZEL_MEMORY_ALLOCATION_FAILED);

  cZelValue copy;
  {
    AllocFailure fail;
    // The length has to drop to 0 together with the null pointer, or a reader would go on to read
    // 4 bytes from null.
    cZelValue::Copy(copy, r->ErrorParam2);
  }
  EXPECT_EQ(copy.kind, ZEL_VALUE_BINARY);  // empty value of the same kind
  EXPECT_EQ(copy.length, 0u);
  EXPECT_EQ(copy.value.binary, nullptr);
}

// An owned object value is copied through its Clone.
TEST(Value, ObjectKindsCopyThroughClone) {
  struct Body : cZelObject {
    int n;
    explicit Body(int v) : n(v) {}
    Body* Clone() const override { return new Body(n); }
  };
  cZelValue v;
  v.kind = ZEL_VALUE_BODY;
  v.value.object = new Body(42);
  cZelValue c;
  cZelValue::Copy(c, v);
  ASSERT_NE(c.value.object, nullptr);
  EXPECT_NE(c.value.object, v.value.object);
  EXPECT_EQ(static_cast<Body*>(c.value.object)->n, 42);
  cZelValue::Free(c);
  EXPECT_EQ(c.kind, ZEL_VALUE_EMPTY);

  cZelValue n;
  // An object kind may hold no object; the copy then holds null as well, and no Clone is called.
  n.kind = ZEL_VALUE_ADDRESS;
  cZelValue cn;
  cZelValue::Copy(cn, n);
  EXPECT_EQ(cn.value.object, nullptr);

  cZelValue i;
  i.kind = ZEL_VALUE_INT;
  i.value.integer = -79;
  i.length = 4;
  cZelValue ci;
  cZelValue::Copy(ci, i);
  EXPECT_EQ(ci.value.integer, -79);
  EXPECT_EQ(ci.length, 4u);
}

// Error parameters read from the wire: lengths are checked before the value is allocated.
TEST(Value, ReadFromTheWire) {
  // The declared length is separate from the bytes present, so a row can promise more than the
  // packet holds. With 0xFFFFFFFF, adding one for a terminator would wrap to 0 in 32 bits, so the
  // length has to be refused before such a sum is used.
  const struct {
    const char* what;
    uint32_t kind;
    std::string value;
    uint32_t length;  // as a header would give it
    ZelStatus status;
  } cases[] = {
      {"text", ZEL_VALUE_TEXT, "Address invalid", 15, ZEL_OK},
      {"binary", ZEL_VALUE_BINARY, Bytes({0, 1, 2}), 3, ZEL_OK},
      {"empty binary", ZEL_VALUE_BINARY, "", 0, ZEL_OK},
      {"integer", ZEL_VALUE_INT, Bytes({0x4F}), 1, ZEL_OK},
      {"bits", ZEL_VALUE_BITS, Bytes({0x05, 0xA0}), 2, ZEL_OK},
      {"boolean", ZEL_VALUE_BOOL, Bytes({0x01}), 1, ZEL_OK},
      {"boolean of 2 bytes", ZEL_VALUE_BOOL, Bytes({0x01, 0x01}), 2, ZEL_READING_BINARY_DATA},
      {"text beyond the packet", ZEL_VALUE_TEXT, "abc", 0x7FFFFFF0u, ZEL_READING_FIELD_LENGTH},
      {"text of 4 GB", ZEL_VALUE_TEXT, "abc", 0xFFFFFFFFu, ZEL_READING_FIELD_LENGTH},
      {"binary beyond the packet", ZEL_VALUE_BINARY, "abc", 4, ZEL_READING_FIELD_LENGTH},
      {"text above the cap", ZEL_VALUE_TEXT, std::string(ZEL_VALUE_MAX_WIRE + 1, 'x'), ZEL_VALUE_MAX_WIRE + 1,
       ZEL_READING_FIELD_LENGTH},
      {"address kind", ZEL_VALUE_ADDRESS, "abc", 3, ZEL_ILLEGAL_ARGUMENT_VALUE},
  };
  for (const auto& c : cases) {
    ApduOverFake f;
    f.lower.Feed(Apdu(0xA3, 1, c.value));
    // Must come before ReadFrom, which measures the declared length against what is left of this
    // packet.
    ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
    cZelValue v;
    // For rows with a bad length the first allocation would fail. Code that allocated before
    // checking would then return the memory status instead of the length status.
    AllocFailure noLargeAllocation(0, c.status == ZEL_READING_FIELD_LENGTH ? 1 : 0);
    EXPECT_EQ(cZelValue::ReadFrom(v, f.apdu, c.kind, c.length), c.status) << c.what;
    // Ends the injection before the results are examined, with the guard still in scope.
    FailNothrowAllocations(0, 0);
    if (c.status != ZEL_OK) {
      EXPECT_EQ(v.kind, ZEL_VALUE_EMPTY) << c.what;
      continue;
    }
    EXPECT_EQ(v.kind, c.kind) << c.what;
    if (c.kind == ZEL_VALUE_TEXT) {
      EXPECT_STREQ(v.value.text, c.value.c_str());
      EXPECT_EQ(v.length, c.length);
    }
    if (c.kind == ZEL_VALUE_BINARY) {
      // Built from pointer and length, so the zero byte in the binary row is compared too.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(v.value.binary), v.length), c.value);
    }
  }

  ApduOverFake f;
  f.lower.Feed(Apdu(0xA3, 1, "abc"));
  ASSERT_EQ(f.apdu.BeginApdu(), ZEL_OK);
  cZelValue v;
  AllocFailure fail;
  // Here the length is valid, so the failing allocation is what gets reported.
  EXPECT_EQ(cZelValue::ReadFrom(v, f.apdu, ZEL_VALUE_TEXT, 3), ZEL_MEMORY_ALLOCATION_FAILED);
}

}  // namespace
