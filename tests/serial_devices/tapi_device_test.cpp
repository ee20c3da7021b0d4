// The telephony line device over the real line layer and the simulated modem: binding, line queries,
// configuration, and each way a call ends, in virtual time.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "devices/zeltapidev.h"
#include "eventually.h"
#include "lineconfig.h"
#include "zellinedialog.h"

namespace {

// Twenty-eight errors each have a status of their own, from -306 to -333. The last four rows share
// the fallback -304: two errors that do have names, plus zero and the unknown 12345. A failing row
// prints its raw error code, since the loop does not stop at a mismatch.
TEST(ZelMapLineError, MapsEveryNamedErrorAndTheRestToCallFailed) {
  struct Case {
    LONG error;
    ZelStatus status;
  } cases[] = {
      {LINEERR_INVALLINEHANDLE, -306}, {LINEERR_BEARERMODEUNAVAIL, -307}, {LINEERR_INVALLINESTATE, -308},
      {LINEERR_CALLUNAVAIL, -309},     {LINEERR_INVALMEDIAMODE, -310},    {LINEERR_DIALBILLING, -311},
      {LINEERR_INVALPARAM, -312},      {LINEERR_DIALDIALTONE, -313},      {LINEERR_INVALPOINTER, -314},
      {LINEERR_DIALPROMPT, -315},      {LINEERR_INVALRATE, -316},         {LINEERR_DIALQUIET, -317},
      {LINEERR_NOMEM, -318},           {LINEERR_INUSE, -319},             {LINEERR_OPERATIONFAILED, -320},
      {LINEERR_INVALADDRESS, -321},    {LINEERR_OPERATIONUNAVAIL, -322},  {LINEERR_INVALADDRESSID, -323},
      {LINEERR_RATEUNAVAIL, -324},     {LINEERR_INVALADDRESSMODE, -325},  {LINEERR_RESOURCEUNAVAIL, -326},
      {LINEERR_INVALBEARERMODE, -327}, {LINEERR_STRUCTURETOOSMALL, -328}, {LINEERR_INVALCALLPARAMS, -329},
      {LINEERR_UNINITIALIZED, -330},   {LINEERR_INVALCOUNTRYCODE, -331},  {LINEERR_USERUSERINFOTOOBIG, -332},
      {LINEERR_ADDRESSBLOCKED, -333},  {LINEERR_BADDEVICEID, -304},       {LINEERR_INVALCALLSTATE, -304},
      {0, -304},                       {12345, -304},
  };
  for (const Case& c : cases) EXPECT_EQ(ZelMapLineError(c.error), c.status) << c.error;
}

TEST(TapiBinding, AMissingLayerFailsInitialisationOnceAndForAll) {
  // The statement runs in a child process because the failed load is remembered for the life of
  // the process and would spoil the other tests. The order matters: the first object must fail
  // before the link exists, so that the second failure can only come from memory. The link points
  // at the library beside the test binary: "/a/b/test" is cut after its last slash and gives
  // "/a/b/libzeltapi.so". Exit code 2 means no temporary folder, 1 that one of the four conditions
  // did not hold.
  EXPECT_EXIT(
      {
        char dir[] = "/tmp/zelnolayer.XXXXXX";
        if (!mkdtemp(dir)) _exit(2);
        const std::string path = std::string(dir) + "/libzeltapi.so";
        ZelSetLineLibraryPathForTest(path.c_str());
        cZelTapi first(nullptr);
        const bool failed = first.Initialize() == ZEL_TAPI_INIT;
        // The layer appears later: the failure is remembered and nothing is loaded.
        char self[4096] = {};
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string real = std::string(self, n > 0 ? static_cast<size_t>(n) : 0);
        real = real.substr(0, real.rfind('/') + 1) + "libzeltapi.so";
        const bool linked = symlink(real.c_str(), path.c_str()) == 0;
        cZelTapi second(nullptr);
        const bool stillFailed = second.Initialize() == ZEL_TAPI_INIT;
        void* proc = nullptr;
        const bool unavailable = GetTapiProc("lineInitialize", &proc) == LINEERR_OPERATIONUNAVAIL && !proc;
        unlink(path.c_str());
        rmdir(dir);
        _exit(failed && linked && stillFailed && unavailable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Each test calls Lines() itself instead of getting the lines from SetUp, so that one test can run
// with no line installed and another can pass its own modem options.
class TapiDevice : public zeltest::DeviceTest {
 protected:
  // Two lines: the simulated modem and one with a long name on the same modem's path.
  void Lines(peer::ModemOptions options = {}) {
    StartModem(std::move(options));
    const std::string path = zel::SerialDevicePath(kCom);
    zeltest::AddLine(0, "Sim modem", 0x1001, path);
    // At 300 characters the name is longer than the 128-byte buffer used in the listing test,
    // which forces it to be cut.
    zeltest::AddLine(1, std::string(300, 'N'), 0x2002, "COM3");
  }
};

TEST_F(TapiDevice, NoLinesMeansNothingToSelect) {
  cZelTapi t(nullptr);
  EXPECT_EQ(t.Initialize(), ZEL_TAPI_NO_MODEM_LINES_INSTALLED);
  EXPECT_EQ(t.GetNumLines(), 0u);
  EXPECT_EQ(t.PutLine(0), ZEL_TAPI_NO_MODEM_LINES_INSTALLED);
  uint32_t size = 0;
  EXPECT_EQ(t.GetDevConfigSize(&size), ZEL_TAPI_NO_MODEM_LINES_INSTALLED);
  char name[8];
  EXPECT_EQ(t.GetLineInfo(0, name, sizeof name, nullptr), ZEL_TAPI_NO_MODEM_LINES_INSTALLED);
  // Connect judges by the selection, so it answers with another status than the calls above. It
  // also raises no event: the initialising one stays alone in the list.
  EXPECT_EQ(t.Connect(), ZEL_TAPI_INVALID_MODEM_LINE_SELECTED);
  EXPECT_EQ(EventNumbers(), (std::vector<int>{ZEL_EV_INITIALISING}));
}

TEST_F(TapiDevice, ListsFindsAndDescribesLines) {
  Lines();
  cZelTapi t(nullptr);
  ASSERT_EQ(t.Initialize(), ZEL_OK);
  EXPECT_EQ(t.GetNumLines(), 2u);
  EXPECT_EQ(t.FindLine(0x2002), 1);
  EXPECT_EQ(t.FindLine(0x9999), -1);
  char name[128];
  uint32_t id = 0;
  // Eight bytes hold seven characters and the terminator, so "Sim modem" is cut to "Sim mod" and
  // the call still succeeds.
  ASSERT_EQ(t.GetLineInfo(0, name, 8, &id), ZEL_OK);
  EXPECT_STREQ(name, "Sim mod");
  EXPECT_EQ(id, 0x1001u);
  ASSERT_EQ(t.GetLineInfo(1, name, sizeof name, &id), ZEL_OK) << "asked again at the size needed";
  EXPECT_EQ(std::string(name), std::string(127, 'N'));
  EXPECT_EQ(t.GetLineInfo(5, name, sizeof name, &id), ZEL_TAPI_CALL_FAILED);
  // Valid indexes are 0 and 1, so 2 is the first one past the end. The next check passes
  // FindLine's "not found" value, -1, which becomes the largest unsigned number and must be
  // refused too. Neither refusal may leave a line selected, as the Connect below shows.
  EXPECT_EQ(t.PutLine(2), ZEL_NO_RESPONSE);
  EXPECT_EQ(t.PutLine(static_cast<uint32_t>(-1)), ZEL_NO_RESPONSE);
  EXPECT_EQ(t.Connect(), ZEL_TAPI_INVALID_MODEM_LINE_SELECTED) << "no line selected yet";
}

TEST_F(TapiDevice, ReadsWritesAndEditsTheSelectedLinesConfiguration) {
  Lines();
  cZelTapi t(nullptr);
  ASSERT_EQ(t.Initialize(), ZEL_OK);
  uint32_t size = 0;
  // Lines exist here, so the status differs from the one given when none is installed: only the
  // selection is lacking.
  EXPECT_EQ(t.GetDevConfigSize(&size), ZEL_TAPI_INVALID_MODEM_LINE_SELECTED);
  ASSERT_EQ(t.PutLine(0), ZEL_OK);
  ASSERT_EQ(t.GetDevConfigSize(&size), ZEL_OK);
  ASSERT_EQ(size, zeltapi::kLineConfigSize);
  std::vector<uint8_t> config(size);
  ASSERT_EQ(t.GetDevConfig(config.data(), size), ZEL_OK);
  EXPECT_EQ(config, zeltapi::EncodeLineConfig({}));
  // A buffer one byte short is refused outright; the configuration is not cut to fit as a name is.
  EXPECT_EQ(t.GetDevConfig(config.data(), size - 1), ZEL_NO_RESPONSE) << "longer than the buffer";

  zeltapi::LineConfig c;
  c.speed = 9600;
  std::vector<uint8_t> mine = zeltapi::EncodeLineConfig(c);
  ASSERT_EQ(t.SetDevConfig(mine.data(), size), ZEL_OK);
  ASSERT_EQ(t.GetDevConfig(config.data(), size), ZEL_OK);
  EXPECT_EQ(config, mine);
  // The length is right but the bytes are no valid configuration, so matching the size is not
  // enough to be stored.
  std::vector<uint8_t> junk(size, 0);
  EXPECT_EQ(t.SetDevConfig(junk.data(), size), ZEL_NO_RESPONSE);

  // config holds the 9600 setting read back above. The copy shows that a dialog that is absent or
  // cancelled leaves the caller's buffer as it was.
  const std::vector<uint8_t> before = config;
  EXPECT_EQ(t.ConfigDialog(config.data(), size, 0), ZEL_NO_RESPONSE) << "no dialog";
  zel::SetLineConfigDialogHook([](uint32_t, const std::string&, std::vector<uint8_t>&) { return false; });
  EXPECT_EQ(t.ConfigDialog(config.data(), size, 0), ZEL_NO_RESPONSE) << "cancelled";
  EXPECT_EQ(config, before);
  // Returning true accepts the edit. The hook replaces the whole vector with defaults plus pulse
  // dialling, and ConfigDialog must copy that into the caller's buffer.
  zel::SetLineConfigDialogHook([](uint32_t, const std::string&, std::vector<uint8_t>& b) {
    zeltapi::LineConfig edited;
    edited.dialMode = 'P';
    b = zeltapi::EncodeLineConfig(edited);
    return true;
  });
  ASSERT_EQ(t.ConfigDialog(config.data(), size, 0), ZEL_OK);
  // The hook is set through a free function and does not go away with the device object, so it is
  // cleared by hand.
  zel::SetLineConfigDialogHook(nullptr);
  zeltapi::LineConfig back;
  ASSERT_TRUE(zeltapi::DecodeLineConfig(config.data(), config.size(), back));
  EXPECT_EQ(back.dialMode, 'P');
}

TEST_F(TapiDevice, ACallConnectsCarriesBytesAndHangsUpWithoutTheIdleEvent) {
  Lines();
  cZelTapi t(nullptr);
  ASSERT_EQ(t.Initialize(), ZEL_OK);
  ASSERT_EQ(t.PutLine(0), ZEL_OK);
  t.SetPhoneNumber("5551234");
  // Asking for zero bytes gives 0 even with a null buffer and no call, while a write in the same
  // state reports the missing carrier.
  EXPECT_EQ(t.Read(nullptr, 0, 0), 0);
  EXPECT_EQ(t.Write("x", 1, 1.0f, 0), ZEL_MODEM_NO_CARRIER) << "no call yet";
  ASSERT_EQ(t.Connect(), ZEL_OK);
  EXPECT_EQ(EventNumbers(), (std::vector<int>{ZEL_EV_INITIALISING, ZEL_EV_PORT_OPENED, ZEL_EV_DIALLING, ZEL_EV_CONNECTED}));
  // The time is virtual, so the second that Write must spend is measured on the test clock.
  const uint32_t start = clock_.Peek();
  EXPECT_EQ(t.Write("ping", 4, 5.0f, 0), 4);
  EXPECT_GE(clock_.Peek() - start, 1000u) << "every write waits a second for the carrier";
  char buf[8] = {};
  int32_t got = 0;
  // The echoed bytes may come in pieces. Each read asks only for what is still missing, and the
  // limit of 20 reads keeps a lost byte from looping for ever.
  for (int i = 0; i < 20 && got < 4; ++i) got += t.Read(buf + got, 4 - got, 1.0f);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "ping");
  // Clearing the list leaves only what Disconnect raises, so the exact comparison below also
  // proves that no idle event follows.
  events_.clear();
  EXPECT_EQ(t.Disconnect(), ZEL_OK);
  EXPECT_EQ(EventNumbers(), (std::vector<int>{ZEL_EV_HANGING_UP}));
  // The modem notices the hang-up on its own time, so its state is polled instead of read once.
  EXPECT_TRUE(zeltest::Eventually([&] { return !modem_->InCall(); })) << "closing the line hangs up";
}

TEST_F(TapiDevice, FailedCallsGiveMinusOneAndLeaveTheLineClosed) {
  peer::ModemOptions o;
  o.numbers["1"] = {{}, "BUSY"};
  o.numbers["2"] = {{}, ""};  // silence
  Lines(o);
  {
    cZelTapi slow(nullptr);
    slow.Initialize();
    slow.PutLine(0);
    zeltapi::LineConfig patient;
    patient.dialTimeoutSeconds = 255;  // the device's own 60 s wait ends first
    std::vector<uint8_t> b = zeltapi::EncodeLineConfig(patient);
    ASSERT_EQ(slow.SetDevConfig(b.data(), static_cast<uint32_t>(b.size())), ZEL_OK);
  }
  // The bounds are virtual milliseconds. The silent number must take 60000 to 70000, which shows
  // the device's own wait ending the call and not the line's 255 seconds; the same number with a
  // cancel must end within 30000.
  struct Case {
    const char* number;
    bool cancel;
    ZelStatus status;
    uint32_t minMs, maxMs;
  } cases[] = {
      {"1", false, ZEL_NO_RESPONSE, 0, 30000},
      {"2", false, ZEL_NO_RESPONSE, 60000, 70000},
      {"2", true, ZEL_USER_CANCEL, 0, 30000},
      {"555;ATZ", false, ZEL_TAPI_INVALID_PHONE_NUMBER, 0, 30000},
  };
  for (const Case& c : cases) {
    cZelTapi t(nullptr);
    ASSERT_EQ(t.Initialize(), ZEL_OK);
    ASSERT_EQ(t.PutLine(0), ZEL_OK);
    t.SetPhoneNumber(c.number);
    events_.clear();
    int looks = 0;
    // The first 100 looks let the dial get under way and the 101st cancels it. For rows without a
    // cancel the count never moves.
    cancel_ = [&] { return c.cancel && ++looks > 100; };
    const uint32_t start = clock_.Peek();
    EXPECT_EQ(t.Connect(), c.status) << c.number << " " << ::testing::PrintToString(events_);
    cancel_ = nullptr;
    EXPECT_GE(clock_.Peek() - start, c.minMs) << c.number;
    EXPECT_LE(clock_.Peek() - start, c.maxMs) << c.number;
    ASSERT_FALSE(events_.empty()) << c.number;
    // The failure event comes last and carries the same status that Connect returned.
    EXPECT_EQ(events_.back(), (zeltest::Event{ZEL_EV_FAILED, c.status})) << c.number;
    // The failed call's line was closed: another line object opens and uses it at once.
    cZelTapi next(nullptr);
    // The failed object t is still alive here, so it must be the failed Connect that closed the
    // line and not t's destructor.
    ASSERT_EQ(next.Initialize(), ZEL_OK);
    ASSERT_EQ(next.PutLine(0), ZEL_OK);
    next.SetPhoneNumber("1");
    events_.clear();
    EXPECT_EQ(next.Connect(), ZEL_NO_RESPONSE) << c.number;
    ASSERT_GE(events_.size(), 2u) << c.number;
    // The list was cleared after Initialize, so the first event belongs to opening the port. A
    // failure directly after it would mean that the line was still held; dialling in second place
    // means that it opened.
    EXPECT_NE(events_[1].event, ZEL_EV_FAILED) << c.number << ": the line opened";
  }
}

}  // namespace
