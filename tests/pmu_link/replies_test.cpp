// Readers of the unit's replies on bytes alone, the data a message becomes, and identification
// against a far end whose replies are short or cut off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "far_end.h"
#include "pmu/pmu.h"
#include "pmu/pmulink.h"
#include "pmu/pmureplies.h"
#include "pmu/pmusend.h"
#include "pmu/pmuunit.h"

namespace {

// Feeds hand-made bytes to the readers of the unit's replies and to the builder of outgoing data,
// mostly without a line in between. Reply fills a text up with zeros to the full reply size, so
// the readers get a buffer of the length they expect. The last two tests go through the link
// instead and let a scripted far end send replies that are cut off, short or claim more than they
// contain. In those scripts a command uses two steps on 0x19, an empty one for the opening byte
// and the real answer for the closing one.
std::vector<uint8_t> Reply(const std::string& text) {
  std::vector<uint8_t> r(kPmuReplySize, 0);
  std::memcpy(r.data(), text.data(), std::min(text.size(), r.size()));
  return r;
}

// Hours 0 and 12 are both shown as 12, and 13 becomes 01 PM. In the last row "xx" counts as hour 0
// and "1a" as minute 1, which gives 12:01 AM.
TEST(PmuTime, TwelveHourDialTable) {
  struct Case {
    const char* digits;  // hour, minute, three date fields
    const char* shown;
  } cases[] = {
      {"0005121926", "12:05 AM 12/19/26"}, {"0959010203", "09:59 AM 01/02/03"}, {"1200121926", "12:00 PM 12/19/26"},
      {"1330121926", "01:30 PM 12/19/26"}, {"2359121926", "11:59 PM 12/19/26"}, {"xx1a121926", "12:01 AM 12/19/26"},
  };
  static constexpr size_t kPos[5] = {0, 2, 4, 6, 8};
  for (const Case& c : cases) {
    char out[18];
    // A marker just behind the 17 characters. The function adds no terminator, so the result is
    // read with an explicit length.
    out[17] = '#';
    PmuFormatTime(reinterpret_cast<const uint8_t*>(c.digits), kPos, out);
    EXPECT_EQ(std::string(out, 17), c.shown) << c.digits;
    EXPECT_EQ(out[17], '#') << "nothing is written past the 17 characters";
  }
}

TEST(PmuStatusReply, BitsTable) {
  struct Case {
    const char* reply;
    bool padded;
    uint16_t bits;
  } cases[] = {
      {"08", false, 0x8}, {"04", false, 0x4}, {"09", false, 0x9}, {"0c", false, 0x10}, {"0e", false, 0x20},
      {"10", false, 0x2}, {"18", false, 0xA}, {"08", true, 0x8},  {"1f", true, 0xF},
  };
  for (const Case& c : cases) {
    PmuUnitRecord r;
    PmuReadStatus(Reply(c.reply).data(), c.padded, r);
    EXPECT_EQ(r.statusBits, c.bits) << c.reply << " " << c.padded;
  }
  std::vector<uint8_t> reply = Reply("00001");
  // Count and record size are two bytes each, high byte first: 1 * 256 + 2 = 258 records of 16
  // bytes.
  reply[30] = 1, reply[31] = 2, reply[32] = 0, reply[33] = 16;
  PmuUnitRecord r;
  PmuStatusLayout layout = PmuReadStatus(reply.data(), false, r);
  EXPECT_EQ(layout.recordCount, 258);
  EXPECT_EQ(layout.recordSize, 16);
  EXPECT_EQ(r.inRange, 1);
  EXPECT_EQ(r.transmitterOn, 1);
  // With padding the fields lie two bytes further on, so the count is now read from the bytes 0
  // and 16.
  EXPECT_EQ(PmuReadStatus(reply.data(), true, r).recordCount, 16);
}

// The last byte of a record is the length of its text, and the slot is blanked from there to its
// end. In the row of size 3, 'a', 'b', 1 becomes an 'a' and 14 blanks, and the lone 'c' is no
// whole record. In the row of size 1, the byte 9 is copied as a tab and then blanks the slot from
// position 9 on.
TEST(PmuStoredData, RecordsTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    size_t count, size;
    std::vector<std::string> slots;  // the first 15 bytes of each slot
  } cases[] = {
      {"blanks from the length on", {'Y', 'e', 's', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 3}, 1, 16,
       {"Yes            "}},
      {"a length above 15 blanks nothing",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 200}, 1, 16, {"ABCDEFGHIJKLMNO"}},
      {"size 0 copies nothing", {1, 2, 3}, 5, 0, {std::string(15, '\0')}},
      {"records beyond what came are not read", {'a', 'b', 1, 'c'}, 100, 3, {"a              ", std::string(15, '\0')}},
      {"size 1: the byte is its own length", {'z', 9}, 2, 1,
       {"z" + std::string(14, '\0'), "\t" + std::string(8, '\0') + std::string(6, ' ')}},
  };
  for (const Case& c : cases) {
    // Zeroed for each row, so bytes the copy leaves alone can be told from the blanks it writes.
    uint8_t unit[kPmuUnitDataSize] = {};
    PmuCopyRecords(c.data.data(), c.data.size(), c.count, c.size, unit);
    for (size_t i = 0; i < c.slots.size(); ++i)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(unit + kPmuSlotOffset + 16 * i), 15), c.slots[i]) << c.what << i;
  }
  // A unit claiming thousands of records fills the 16 slots and nothing after them.
  std::vector<uint8_t> many(1000 * 16, 'r');
  // The 16 bytes of spare room keep a copy that runs one slot too far inside this array.
  uint8_t unit[kPmuUnitDataSize + 16];
  std::memset(unit, 0, sizeof unit);
  PmuCopyRecords(many.data(), many.size(), 1000, 16, unit);
  EXPECT_EQ(unit[kPmuSlotOffset + 16 * 16], 0);
  EXPECT_EQ(unit[kPmuSlotOffset + 16 * 15], 'r');
}

// The two words after the 'X' are read as hex digits: 3333 and 4444 give true, 1800 and 0001 give
// false.
TEST(PmuIdentityReply, WordsDecideTheModel) {
  PmuUnitRecord r;
  EXPECT_TRUE(PmuReadIdentity(Reply("VORLAN2WAYPG01X33334444SN00000001").data(), r));
  // The identity fields are compared by length, ten characters here.
  EXPECT_EQ(std::string(r.identity2, 10), "SN00000001");
  EXPECT_FALSE(PmuReadIdentity(Reply("VORLAN2WAYPG01X18000001SN00000001").data(), r));
  EXPECT_EQ(r.identWord1, 0x1800);
  EXPECT_EQ(r.rawIdentity, 'X');
}

// The first byte is the kind as a signed byte, so -3 becomes 0xFD. Each recipient follows as 0x1A,
// its type, the digits and 0x1F; type '?' is left out. A reply has the low byte of the message
// number in their place, 0x34 for 0x1234.
TEST(PmuData, BytesOfEachKindTable) {
  const char* pins[2] = {"111", "22"};
  struct Case {
    const char* what;
    signed char kind;
    int recipients;
    const char* types;
    uint16_t number;
    std::vector<uint8_t> bytes;
    PmuStatus want;
  } cases[] = {
      {"new, one recipient without type", -3, 2, "P?", 0,
       {0xFD, 0x1A, 'P', '1', '1', '1', 0x1F, 0x1A, '2', '2', 0x1F, 'h', 'i'}, 30000},
      {"without text: one more 0x1F", -9, 1, "U", 0, {0xF7, 0x1A, 'U', '1', '1', '1', 0x1F, 0x1F, 'h', 'i'}, 30000},
      {"reply: the number's low byte", -7, 0, "", 0x1234, {0xF9, 0x34, 'h', 'i'}, 30000},
      {"another kind", -4, 0, "", 0, {}, 30002},
  };
  for (const Case& c : cases) {
    PmuMessage m;
    m.kind = c.kind;
    m.msgNumber = c.number;
    m.sendData = "hi";
    m.sendLength = 2;
    for (int i = 0; i < c.recipients; ++i) m.recipients[i] = pins[i], m.recipientTypes[i] = c.types[i];
    std::vector<uint8_t> data;
    EXPECT_EQ(PmuBuildData(m, data), c.want) << c.what;
    if (c.want == 30000) {
      EXPECT_EQ(data, c.bytes) << c.what;
    }
  }
}

TEST(PmuIdentify, AShortReplyAfterACutOffOneReadsNoStaleBytes) {
  pmutest::LinkFixture f(25);
  // The first identity reply stops without its end; the second is 14 bytes long.
  std::vector<uint8_t> cut = Reply("VORLAN2WAYPG01X33334444SN00000001");
  // Long enough to contain both words, but without the 0x04 that ends a reply, so identification
  // has to ask again.
  cut.resize(40, 'z');
  std::vector<uint8_t> shortReply = Reply("VORLAN2WAYPG01");
  // Fourteen bytes end just before the 'X' and the words; any word found afterwards could only be
  // left over from the first reply.
  shortReply.resize(14);
  shortReply.push_back(0x04);
  std::vector<uint8_t> status(35, '0');
  status[4] = '1';
  status.push_back(0x04);
  f.Script({{0x19, {}}, {0x19, cut}, {0x19, {}}, {0x19, shortReply}, {0x19, {}}, {0x19, status}});
  ASSERT_EQ(PmuOpenPort(), 30000u);
  PmuUnitRecord r;
  ASSERT_EQ(PmuIdentify(&r), 30000u);
  // Both words are zero and not 0x3333 and 0x4444, and with them the model comes out as 1800.
  EXPECT_EQ(r.identWord1, 0);
  EXPECT_EQ(r.identWord2, 0);
  EXPECT_EQ(PmuUnit().model, 1800);
}

TEST(PmuLoadUnitData, AHugeClaimedLayoutIsReadWithinWhatCame) {
  struct Case {
    uint8_t size;  // low byte of the claimed record size; the count and the size's high byte are 0xFF or 0
    bool huge;
    const char* slot;
  } cases[] = {{16, false, "Yes"}, {0xFF, true, ""}};
  for (const Case& c : cases) {
    pmutest::LinkFixture f(25);
    std::vector<uint8_t> identity = Reply("VORLAN2WAYPG01X18000001SN00000001");
    identity.resize(33);
    identity.push_back(0x04);
    std::vector<uint8_t> status(35, '0');
    status[4] = '1';
    // The claimed count is 65,535 records. At size 16 the block of 128 bytes holds eight of them;
    // at size 65,535 it doesn't hold even one, and no reply is stored.
    status[30] = status[31] = 0xFF;
    status[32] = c.huge ? 0xFF : 0;
    status[33] = c.size;
    status.push_back(0x04);
    std::vector<uint8_t> record(128, ' ');
    std::memcpy(record.data(), "Yes", 3);
    record[15] = 3;
    // The order of opening: identity, status, the request for stored data, then the data as a
    // block transfer started by NAK and closed by EOT.
    f.Script({{0x19, {}}, {0x19, identity}, {0x19, {}}, {0x19, status}, {0x19, {}}, {0x19, {0x04}},
              {0x15, pmutest::Block(1, record)}, {0x06, {0x04}}});
    ASSERT_EQ(PmuOpen(nullptr), 30000u) << c.huge;
    char reply[16];
    EXPECT_EQ(PmuCopyReply(reply, 0), *c.slot ? 30000u : 30003u) << c.huge;
    // The text is compared for 30003 as well, so the call has to leave an empty string when there
    // is no reply.
    EXPECT_STREQ(reply, c.slot);
  }
}

}  // namespace
