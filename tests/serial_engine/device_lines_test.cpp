// The device object's telephony members through late binding: lines listed and found, the configuration
// read, written from any lower bound and edited, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "lineconfig.h"
#include "ops_fixture.h"
#include "serial_ports.h"
#include "zellinedialog.h"

namespace {

using enginetest::Call;
using enginetest::Get;
using enginetest::Outcome;
using enginetest::Put;
using enginetest::Var;
// The first two take a line index. The third goes the other way, from a line's permanent id to its
// index, with -1 when no line has it.
constexpr DISPID kLineDesc = 11, kLineId = 12, kFindLine = 13;

// Two lines are enough to show that a change to one leaves the other alone. The device starts
// without the telephony type, so each test that needs it sets it first.
class DeviceLines : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    zeltest::AddLine(0, "First line", 0x1001, "COM3");
    zeltest::AddLine(1, "Second line", 0x2002, "COM4");
    EngineTest::SetUp();
    device_ = Child(root_, opstest::root::kDevice);
  }
  // Clearing the hook here lets a test end with one still set, even after a failed assertion. The
  // device is released before the base class takes the engine down, and the null check covers a
  // SetUp that did not get that far.
  void TearDown() override {
    zel::SetLineConfigDialogHook(nullptr);
    if (device_) device_->Release();
    EngineTest::TearDown();
  }
  // Reads a line's configuration through the port number, which stays on that line afterwards. A
  // test that goes on to write to another line has to select it again.
  std::vector<uint8_t> Stored(LONG line) {
    Put(device_, opstest::dev::kPortNumber, Var::I4(line));
    Outcome o = Get(device_, opstest::dev::kConfiguration);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.result.vt, VT_ARRAY | VT_UI1);
    std::vector<uint8_t> bytes;
    if (o.result.vt != (VT_ARRAY | VT_UI1)) return bytes;
    // Starting from -1 makes a failed bound query show up in the check for a zero lower bound. The
    // upper bound is inclusive, hence the <= in the loop.
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(o.result.parray, 1, &lower);
    SafeArrayGetUBound(o.result.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    for (LONG i = lower; i <= upper; ++i) {
      uint8_t b = 0;
      SafeArrayGetElement(o.result.parray, &i, &b);
      bytes.push_back(b);
    }
    return bytes;
  }
  // Builds a one-dimensional array starting at the given lower bound: with 5, the first byte sits
  // at index 5. Types other than VT_UI1 are filled from a SHORT, so VT_I2 is the one that fits.
  static Var Bytes(VARTYPE vt, LONG lower, const std::vector<uint8_t>& bytes) {
    Var v;
    v.vt = VT_ARRAY | vt;
    v.parray = SafeArrayCreateVector(vt, lower, static_cast<ULONG>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
      LONG at = lower + static_cast<LONG>(i);
      if (vt == VT_UI1) {
        uint8_t b = bytes[i];
        SafeArrayPutElement(v.parray, &at, &b);
      } else {
        // SafeArrayPutElement copies as many bytes as the array's element size, so a two-byte
        // element needs a two-byte source.
        SHORT s = bytes[i];
        SafeArrayPutElement(v.parray, &at, &s);
      }
    }
    return v;
  }

  IDispatch* device_ = nullptr;
};

TEST_F(DeviceLines, TelephonyMembersNeedATapiDevice) {
  for (DISPID id : {opstest::dev::kLineCount, opstest::dev::kConfiguration})
    EXPECT_EQ(Get(device_, id).description, u"Must be a TAPI device!") << id;
  EXPECT_EQ(Get(device_, kLineDesc, {Var::I4(0)}).description, u"Must be a TAPI device!");
  EXPECT_EQ(Call(device_, opstest::dev::kEditConfiguration, {Var::I4(0)}).description, u"Must be a TAPI device!");
}

TEST_F(DeviceLines, ListsAndFindsTheLines) {
  ASSERT_EQ(Put(device_, opstest::dev::kType, Var::I4(zelDeviceTapi)).hr, S_OK);
  EXPECT_EQ(Get(device_, opstest::dev::kLineCount).result.lVal, 2);
  EXPECT_EQ(std::u16string(Get(device_, kLineDesc, {Var::I4(1)}).result.bstrVal), u"Second line");
  EXPECT_EQ(Get(device_, kLineId, {Var::I4(0)}).result.lVal, 0x1001);
  EXPECT_EQ(Get(device_, kFindLine, {Var::I4(0x2002)}).result.lVal, 1);
  EXPECT_EQ(Get(device_, kFindLine, {Var::I4(0x7777)}).result.lVal, -1);
  // With two lines, 2 is the first index past the end.
  for (LONG bad : {2, -1}) {
    EXPECT_EQ(Get(device_, kLineDesc, {Var::I4(bad)}).hr, DISP_E_EXCEPTION) << bad;
    EXPECT_EQ(Get(device_, kLineId, {Var::I4(bad)}).hr, DISP_E_EXCEPTION) << bad;
    // The outcome of this Put is not checked; the refusal is expected when the configuration is
    // read.
    Put(device_, opstest::dev::kPortNumber, Var::I4(bad));
    EXPECT_EQ(Get(device_, opstest::dev::kConfiguration).hr, DISP_E_EXCEPTION) << bad;
  }
}

TEST_F(DeviceLines, WritesTheConfigurationFromAnyLowerBoundAndRefusesOtherArrays) {
  ASSERT_EQ(Put(device_, opstest::dev::kType, Var::I4(zelDeviceTapi)).hr, S_OK);
  EXPECT_EQ(Stored(1), zeltapi::EncodeLineConfig({}));
  zeltapi::LineConfig c;
  c.speed = 57600;
  const std::vector<uint8_t> mine = zeltapi::EncodeLineConfig(c);
  Put(device_, opstest::dev::kPortNumber, Var::I4(1));
  ASSERT_EQ(Put(device_, opstest::dev::kConfiguration, Bytes(VT_UI1, 5, mine)).hr, S_OK);
  EXPECT_EQ(Stored(1), mine);
  EXPECT_EQ(Stored(0), zeltapi::EncodeLineConfig({})) << "the other line keeps its own";
  Put(device_, opstest::dev::kPortNumber, Var::I4(1));
  // The contents are a valid configuration, so it is the element type that gets this refused. The
  // plain number below is refused as well, and the last check shows that neither replaced the
  // stored bytes.
  EXPECT_EQ(Put(device_, opstest::dev::kConfiguration, Bytes(VT_I2, 0, zeltapi::EncodeLineConfig({}))).scode, E_INVALIDARG);
  EXPECT_EQ(Put(device_, opstest::dev::kConfiguration, Var::I4(3)).scode, E_INVALIDARG);
  EXPECT_EQ(Stored(1), mine);
}

TEST_F(DeviceLines, EditingWritesBackWhatTheDialogLeaves) {
  ASSERT_EQ(Put(device_, opstest::dev::kType, Var::I4(zelDeviceTapi)).hr, S_OK);
  Put(device_, opstest::dev::kPortNumber, Var::I4(0));
  // A missing or cancelled dialog counts as success at this level, although the device class
  // underneath reports ZEL_NO_RESPONSE for both.
  EXPECT_EQ(Call(device_, opstest::dev::kEditConfiguration, {Var::I4(0)}).hr, S_OK) << "no dialog: the old one stays";
  EXPECT_EQ(Stored(0), zeltapi::EncodeLineConfig({}));
  zel::SetLineConfigDialogHook([](uint32_t, const std::string&, std::vector<uint8_t>&) { return false; });
  EXPECT_EQ(Call(device_, opstest::dev::kEditConfiguration, {Var::I4(0)}).hr, S_OK) << "cancelled";
  EXPECT_EQ(Stored(0), zeltapi::EncodeLineConfig({}));
  zel::SetLineConfigDialogHook([](uint32_t, const std::string&, std::vector<uint8_t>& b) {
    zeltapi::LineConfig c;
    c.dialMode = 'P';
    b = zeltapi::EncodeLineConfig(c);
    return true;
  });
  EXPECT_EQ(Call(device_, opstest::dev::kEditConfiguration, {Var::I4(0)}).hr, S_OK);
  zeltapi::LineConfig c;
  c.dialMode = 'P';
  EXPECT_EQ(Stored(0), zeltapi::EncodeLineConfig(c));
  // The accepting hook is still set, so the argument alone causes the refusal.
  EXPECT_EQ(Call(device_, opstest::dev::kEditConfiguration, {Var::I4(4242)}).description, u"Invalid argument");
}

}  // namespace
