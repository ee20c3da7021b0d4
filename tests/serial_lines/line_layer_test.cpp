// The line layer's lines, capabilities, versions, opening, translation and configuration, over lines
// configured in a private registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lineconfig.h"
#include "serial_ports.h"
#include "zellinedialog.h"
#include "zeltapi.h"

namespace {

void NoCallback(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

class LineLayer : public ::testing::Test {
 protected:
  // The lines have to be in the registry before lineInitialize, which reports how many there are.
  // The second name is 300 characters long so that it overflows a record of ordinary size.
  void SetUp() override {
    zeltest::AddLine(0, "Zel modem on COM3", 0x1001, "COM3");
    zeltest::AddLine(1, std::string(300, 'N'), 0x2002, "/dev/null");
    ASSERT_EQ(lineInitialize(&app_, nullptr, NoCallback, "Vorlan", &count_), 0);
  }
  void TearDown() override { lineShutdown(app_); }

  // A record of size bytes whose first word says its size.
  template <typename T>
  static std::vector<uint8_t> Record(size_t size) {
    // The filler is neither zero nor text, so a byte the call left alone can be told from one it
    // cleared or wrote.
    std::vector<uint8_t> b(size, 0xEE);
    auto total = static_cast<DWORD>(size);
    std::memcpy(b.data(), &total, sizeof total);
    return b;
  }

  // Declared first, so the registry is in place before SetUp adds lines to it and is released only
  // after TearDown has shut the application down.
  zeltest::ScopedRegistry reg_;
  HLINEAPP app_ = 0;
  DWORD count_ = 0;
};

TEST(LineLayerEmpty, NoConfiguredLinesGiveACountOfZero) {
  zeltest::ScopedRegistry reg;
  HLINEAPP app = 0;
  // Starts at 99 so that the zero below must have been written by the call.
  DWORD count = 99;
  ASSERT_EQ(lineInitialize(&app, nullptr, NoCallback, "Vorlan", &count), 0);
  EXPECT_EQ(count, 0u);
  DWORD version = 0;
  LINEEXTENSIONID ext{};
  EXPECT_EQ(lineNegotiateAPIVersion(app, 0, ZEL_LINE_API_VERSION, ZEL_LINE_API_VERSION, &version, &ext),
            LINEERR_BADDEVICEID);
  EXPECT_EQ(lineShutdown(app), 0);
  // The first shutdown ended the handle, so using it again is an error and not a silent success.
  EXPECT_EQ(lineShutdown(app), LINEERR_INVALAPPHANDLE);
}

TEST_F(LineLayer, ReportsEachLinesNameAndPermanentIdentifier) {
  ASSERT_EQ(count_, 2u);
  std::vector<uint8_t> b = Record<LINEDEVCAPS>(240);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(b.data());
  ASSERT_EQ(lineGetDevCaps(app_, 0, ZEL_LINE_API_VERSION, 0, caps), 0);
  EXPECT_EQ(caps->dwPermanentLineID, 0x1001u);
  ASSERT_LE(caps->dwNeededSize, caps->dwTotalSize);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + caps->dwLineNameOffset), "Zel modem on COM3");
  // The size counts the terminating zero: 17 characters and 1 make 18.
  EXPECT_EQ(caps->dwLineNameSize, 18u);
}

TEST_F(LineLayer, ANameThatDoesNotFitSaysHowMuchIsNeededAndWritesNothingPastTheRecord) {
  std::vector<uint8_t> b = Record<LINEDEVCAPS>(240 + 16);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(b.data());
  // The buffer has 256 bytes but the record admits to 240, which leaves 16 bytes behind it to show
  // an overrun.
  caps->dwTotalSize = 240;
  // A name that does not fit is no error: the call returns 0, fills the fixed part and gives the
  // name a size of 0. A caller has to compare dwNeededSize with dwTotalSize to notice, and 301 is
  // the 300 letters with their terminating zero.
  ASSERT_EQ(lineGetDevCaps(app_, 1, ZEL_LINE_API_VERSION, 0, caps), 0);
  EXPECT_EQ(caps->dwPermanentLineID, 0x2002u);
  EXPECT_EQ(caps->dwNeededSize, sizeof(LINEDEVCAPS) + 301);
  EXPECT_EQ(caps->dwLineNameSize, 0u);
  // Begins right after the fixed part, so it also proves that no shortened piece of the name was
  // put in the room the record did have.
  for (size_t i = sizeof(LINEDEVCAPS); i < b.size(); ++i) ASSERT_EQ(b[i], 0xEE) << i;
  // The size reported by the first call has to be enough for the second, which is how a caller is
  // meant to grow its record.
  std::vector<uint8_t> big = Record<LINEDEVCAPS>(caps->dwNeededSize);
  auto* again = reinterpret_cast<LINEDEVCAPS*>(big.data());
  ASSERT_EQ(lineGetDevCaps(app_, 1, ZEL_LINE_API_VERSION, 0, again), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(big.data() + again->dwLineNameOffset)), std::string(300, 'N'));
}

TEST_F(LineLayer, RefusesBadHandlesDevicesVersionsAndSmallRecords) {
  std::vector<uint8_t> b = Record<LINEDEVCAPS>(240);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(b.data());
  EXPECT_EQ(lineGetDevCaps(app_, 2, ZEL_LINE_API_VERSION, 0, caps), LINEERR_BADDEVICEID);
  EXPECT_EQ(lineGetDevCaps(app_ + 100, 0, ZEL_LINE_API_VERSION, 0, caps), LINEERR_INVALAPPHANDLE);
  // One byte less than the fixed part is an error, unlike a record that merely lacks room for the
  // name.
  caps->dwTotalSize = sizeof(LINEDEVCAPS) - 1;
  EXPECT_EQ(lineGetDevCaps(app_, 0, ZEL_LINE_API_VERSION, 0, caps), LINEERR_STRUCTURETOOSMALL);

  // Negotiation succeeds when the range from low to high contains the one version the layer
  // speaks. The last three rows place it between 0x00010003 and 0x00020000, with both ends
  // excluded.
  struct Case {
    DWORD low, high;
    LONG result;
  } versions[] = {{ZEL_LINE_API_VERSION, ZEL_LINE_API_VERSION, 0},
                  {0x00010003, 0x00020000, 0},
                  {0x00020000, 0x00030000, LINEERR_INCOMPATIBLEAPIVERSION},
                  {0x00010000, 0x00010003, LINEERR_INCOMPATIBLEAPIVERSION}};
  for (const Case& c : versions) {
    DWORD version = 0;
    // Filled with ones so that the zero expected after a success shows that the call cleared the
    // identifier.
    LINEEXTENSIONID ext{1, 1, 1, 1};
    EXPECT_EQ(lineNegotiateAPIVersion(app_, 0, c.low, c.high, &version, &ext), c.result) << c.low;
    if (c.result == 0) {
      EXPECT_EQ(version, ZEL_LINE_API_VERSION);
      EXPECT_EQ(ext.dwExtensionID0, 0u);
    }
  }
}

TEST_F(LineLayer, ALineIsOpenedByOneApplicationAtATime) {
  HLINEAPP other = 0;
  DWORD n = 0;
  ASSERT_EQ(lineInitialize(&other, nullptr, NoCallback, "Vorlan", &n), 0);
  HLINE line = 0, second = 0;
  // The media mode is refused without taking the line, so the open that follows still finds it
  // free.
  EXPECT_EQ(lineOpen(app_, 0, &line, ZEL_LINE_API_VERSION, 0, 0, LINECALLPRIVILEGE_NONE, 0x4, nullptr),
            LINEERR_INVALMEDIAMODE);
  ASSERT_EQ(lineOpen(app_, 0, &line, ZEL_LINE_API_VERSION, 0, 0, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM, nullptr), 0);
  EXPECT_EQ(lineOpen(other, 0, &second, ZEL_LINE_API_VERSION, 0, 0, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM, nullptr),
            LINEERR_INUSE);
  EXPECT_EQ(lineOpen(other, 1, &second, ZEL_LINE_API_VERSION, 0, 0, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM, nullptr), 0);
  EXPECT_EQ(lineClose(line), 0);
  EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
  // The variable now holds the other application's handle, so at the shutdown below that
  // application has both lines open.
  EXPECT_EQ(lineOpen(other, 0, &line, ZEL_LINE_API_VERSION, 0, 0, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM, nullptr), 0);
  EXPECT_EQ(lineShutdown(other), 0) << "closes the application's lines";
  // The handle went with its application, although it was never closed by itself.
  EXPECT_EQ(lineClose(second), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(lineOpen(app_, 0, &line, ZEL_LINE_API_VERSION, 0, 0, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM, nullptr), 0);
}

// Punctuation and pauses go through unchanged, up to 127 characters. A carriage return would end
// the dial command and let the rest run as a command of its own, so control characters are
// refused, as are the semicolon and an empty number.
TEST_F(LineLayer, TranslationPassesADialStringAndRefusesCommandText) {
  struct Case {
    std::string number;
    LONG result;
  } cases[] = {
      {"5551234", 0},
      {"+1 (555) 123-4567", 0},
      {"9,,5551234", 0},
      {std::string(127, '5'), 0},
      {std::string(128, '5'), LINEERR_INVALADDRESS},
      {"555\rATZ", LINEERR_INVALADDRESS},
      {"555;", LINEERR_INVALADDRESS},
      {"555\x7f", LINEERR_INVALADDRESS},
      {"", LINEERR_INVALADDRESS},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = Record<LINETRANSLATEOUTPUT>(168);
    auto* out = reinterpret_cast<LINETRANSLATEOUTPUT*>(b.data());
    ASSERT_EQ(lineTranslateAddress(app_, 0, ZEL_LINE_API_VERSION, c.number.c_str(), 0, 0, out), c.result) << c.number;
    // Only a successful translation has a string in the record to look at.
    if (c.result != 0) continue;
    ASSERT_LE(out->dwNeededSize, out->dwTotalSize) << c.number;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + out->dwDialableStringOffset)), c.number);
  }
  // Seven bytes of room for seven digits and a terminating zero is one too few. As with the line
  // name, the call returns 0, reports the 8 bytes needed and gives the string a size of 0.
  std::vector<uint8_t> b = Record<LINETRANSLATEOUTPUT>(sizeof(LINETRANSLATEOUTPUT) + 7);
  auto* small = reinterpret_cast<LINETRANSLATEOUTPUT*>(b.data());
  ASSERT_EQ(lineTranslateAddress(app_, 0, ZEL_LINE_API_VERSION, "5551234", 0, 0, small), 0);
  EXPECT_EQ(small->dwNeededSize, sizeof(LINETRANSLATEOUTPUT) + 8);
  EXPECT_EQ(small->dwDialableStringSize, 0u);
}

TEST_F(LineLayer, ConfigurationReadsTheDefaultsUntilAValidOneIsSet) {
  // 24 bytes hold the head of a VARSTRING and nothing more. Here a lack of room is an error,
  // unlike for names and dial strings, but dwNeededSize is filled in all the same so that the
  // caller can try again.
  std::vector<uint8_t> head = Record<VARSTRING>(24);
  auto* v = reinterpret_cast<VARSTRING*>(head.data());
  EXPECT_EQ(lineGetDevConfig(0, v, ZEL_LINE_DATAMODEM_CLASS), LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(v->dwNeededSize, 24 + zeltapi::kLineConfigSize);
  EXPECT_EQ(lineGetDevConfig(0, v, "comm"), LINEERR_INVALDEVICECLASS);

  // Cuts the configuration out by the offset and size the record reports; the 64 spare bytes are
  // more than it needs.
  auto read = [](DWORD device) {
    std::vector<uint8_t> b = Record<VARSTRING>(24 + 64);
    auto* r = reinterpret_cast<VARSTRING*>(b.data());
    EXPECT_EQ(lineGetDevConfig(device, r, ZEL_LINE_DATAMODEM_CLASS), 0);
    return std::vector<uint8_t>(b.begin() + r->dwStringOffset, b.begin() + r->dwStringOffset + r->dwStringSize);
  };
  EXPECT_EQ(read(0), zeltapi::EncodeLineConfig({}));
  zeltapi::LineConfig c;
  c.speed = 9600;
  std::vector<uint8_t> mine = zeltapi::EncodeLineConfig(c);
  ASSERT_EQ(lineSetDevConfig(0, mine.data(), static_cast<DWORD>(mine.size()), ZEL_LINE_DATAMODEM_CLASS), 0);
  EXPECT_EQ(read(0), mine);
  EXPECT_EQ(read(1), zeltapi::EncodeLineConfig({})) << "each line has its own";

  std::vector<uint8_t> bad = mine;
  // Byte 13 is the flow control flag, and 7 is not a value it can take.
  bad[13] = 7;
  EXPECT_EQ(lineSetDevConfig(0, bad.data(), static_cast<DWORD>(bad.size()), ZEL_LINE_DATAMODEM_CLASS), LINEERR_INVALPARAM);
  EXPECT_EQ(lineSetDevConfig(5, mine.data(), static_cast<DWORD>(mine.size()), ZEL_LINE_DATAMODEM_CLASS), LINEERR_BADDEVICEID);
  EXPECT_EQ(read(0), mine);
}

TEST_F(LineLayer, TheDialogEditsThroughTheHookAndCountsEverythingElseAsCancelled) {
  const std::vector<uint8_t> start = zeltapi::EncodeLineConfig({});
  // Passes the result code on and fills result only on success, so after a failed edit it keeps
  // what it held before.
  auto edit = [&](std::vector<uint8_t>& result) {
    std::vector<uint8_t> b = Record<VARSTRING>(24 + 64);
    auto* out = reinterpret_cast<VARSTRING*>(b.data());
    LONG rc = lineConfigDialogEdit(0, 0, ZEL_LINE_DATAMODEM_CLASS, start.data(), static_cast<DWORD>(start.size()), out);
    if (rc == 0) result.assign(b.begin() + out->dwStringOffset, b.begin() + out->dwStringOffset + out->dwStringSize);
    return rc;
  };
  std::vector<uint8_t> result;
  EXPECT_EQ(edit(result), LINEERR_OPERATIONFAILED) << "no dialog installed";

  std::string shownFor;
  // The hook receives the line's name and the configuration bytes, which it may change in place.
  // Returning false means cancelled, and the caller sees the same error as when no dialog is
  // installed.
  zel::SetLineConfigDialogHook([&](uint32_t, const std::string& name, std::vector<uint8_t>&) {
    shownFor = name;
    return false;
  });
  EXPECT_EQ(edit(result), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(shownFor, "Zel modem on COM3");

  // Works on the encoded bytes it is given: decode, change one field, encode again. Returning true
  // accepts the result.
  zel::SetLineConfigDialogHook([](uint32_t, const std::string&, std::vector<uint8_t>& c) {
    zeltapi::LineConfig lc;
    zeltapi::DecodeLineConfig(c.data(), c.size(), lc);
    lc.dialMode = 'P';
    c = zeltapi::EncodeLineConfig(lc);
    return true;
  });
  ASSERT_EQ(edit(result), 0);
  zeltapi::LineConfig lc;
  ASSERT_TRUE(zeltapi::DecodeLineConfig(result.data(), result.size(), lc));
  EXPECT_EQ(lc.dialMode, 'P');

  // The hook says yes but leaves 3 bytes, so its result has to be checked before it is copied to
  // the caller.
  zel::SetLineConfigDialogHook([](uint32_t, const std::string&, std::vector<uint8_t>& c) {
    c.assign(3, 0);
    return true;
  });
  EXPECT_EQ(edit(result), LINEERR_OPERATIONFAILED) << "a malformed result is not handed out";
  // The hook is not part of the fixture and would otherwise stay installed for the tests that run
  // after this one.
  zel::SetLineConfigDialogHook(nullptr);
}

}  // namespace
