// The Connection page's dial-up choice against a recording engine registered under the engine's ProgID (its
// calls in order, the lines, the stored configuration bytes), against failures of every kind, and against
// the real engine of today.
#include <algorithm>

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "options_fixture.h"
#include "lineconfig.h"
#include "recording_engine.h"
#include "serial_ports.h"
#include "ui/deliverpage.h"
#include "ui/lineconfigdlg.h"
#include "ui/uihooks.h"
#include "zellinedialog.h"
#include "zelmodule.h"
#include "zelregistry.h"

namespace {

using Lines = std::vector<std::string>;

// The sheet on the Connection page with the dial-up choice taken.
class DialUpTest : public OptionsTest {
 protected:
  // The click is what makes the page turn to the engine, so a test has to set the lines, failures
  // and stored settings before it calls this.
  void DialUp() {
    Open();
    GoTo(kConnection);
    Field<QRadioButton>("DialUp")->click();
  }
  QStringList Listed() const {
    QStringList out;
    auto* list = Field<QComboBox>("LineList");
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
  }
};

// Loads the recording engine in the test as well as registering it for the page. Both use the same
// path, so the objects that the page creates write to the same state that the tests set up and
// read. A test puts lines and failures into state, takes the dial-up choice, and then looks at the
// log, the list and the registry.
class ConnectionTest : public DialUpTest {
 protected:
  void SetUp() override {
    DialUpTest::SetUp();
    module = LoadLibrary(RECORDING_ENGINE_PATH);
    ASSERT_NE(module, nullptr) << zel::LoadLibraryError();
    // The state belongs to the module, so this pointer is good only while the module stays loaded.
    state = reinterpret_cast<RecordingStateFn>(GetProcAddress(module, "RecordingEngineState"))();
    *state = RecordingState{};
    Register(RECORDING_ENGINE_PATH);
  }
  void TearDown() override {
    DialUpTest::TearDown();
    // Comes after the base teardown and ends the use of state. The module is null if SetUp could
    // not load it, and then there is nothing to free.
    if (module) FreeLibrary(module);
  }
  // Writes the two steps by which the engine is found: the ProgID leads to the class ID, and the
  // class ID's InProcServer32 key leads to the module's path. Tests that empty the registry call
  // it again.
  static void Register(const char* path) {
    const char* clsid = "{0D0E0F10-1112-1314-1516-1718191A1B1C}";
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "Vorlan.PagerSvr.1\\CLSID", REG_SZ, clsid, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid + "\\InProcServer32").c_str(), REG_SZ,
                          path, 0),
              ERROR_SUCCESS);
  }
  // The device's calls from the first Type put on.
  Lines DeviceCalls() const {
    Lines out;
    bool started = false;
    for (const std::string& l : state->log) {
      // Once the first such call is seen, started stays true. A log of root.Device get,
      // device.Type put I4 5, root.SenderID put and device.LineCount get gives the second and the
      // fourth entry: root calls are dropped even after the start.
      started = started || l.rfind("device.Type put I4 5", 0) == 0;
      if (started && l.rfind("device.", 0) == 0) out.push_back(l);
    }
    return out;
  }
  std::optional<QByteArray> Config() { return registry.GetBinary("Communication", "TAPI Config", 1 << 20); }

  HMODULE module = nullptr;
  RecordingState* state = nullptr;
};

TEST_F(ConnectionTest, DialUpListsTheLinesSelectsTheStoredOneAndLoadsItsConfiguration) {
  // The IDs differ from the positions in the list, so mixing them up shows: ID 71 stands at
  // position 1.
  state->lines = {{"Modem A", 70}, {"Modem B", 71}, {"Modem C", 72}};
  registry.WriteInt("Communication", "TAPI Line", 71);
  // The explicit length keeps the zero byte in the middle, which must reach the engine like the
  // others.
  registry.WriteBinary("Communication", "TAPI Config", QByteArray("\x01\x02\x00\x7f", 4));
  DialUp();
  EXPECT_EQ(Listed(), (QStringList{"Modem A", "Modem B", "Modem C"}));
  EXPECT_EQ(Field<QComboBox>("LineList")->currentIndex(), 1);
  EXPECT_TRUE(Field("PhoneNumber")->isEnabled());
  EXPECT_FALSE(Field("IPHost")->isEnabled());
  // The stored ID 71 is looked up and gives position 1, which goes into PortNumber. Only then is
  // the configuration put, so that it lands on the chosen line and not on the one before it. The
  // last three calls take the selected position back to its ID and select the line once more.
  EXPECT_EQ(DeviceCalls(), (Lines{"device.Type put I4 5", "device.LineCount get", "device.LineDesc get I4 0",
                                  "device.LineDesc get I4 1", "device.LineDesc get I4 2",
                                  "device.FindLine get I4 71", "device.PortNumber put I4 1",
                                  "device.Configuration put bytes from 0 {1,2,0,127}", "device.LineID get I4 1",
                                  "device.FindLine get I4 71", "device.PortNumber put I4 1"}));
  // The engine objects are made once: back to the internet and to dial-up again makes no new root.
  Field<QRadioButton>("Internet")->click();
  Field<QRadioButton>("DialUp")->click();
  EXPECT_EQ(std::count(state->log.begin(), state->log.end(), "root.Device get"), 1);
  // The page holds the engine's objects, so the live count can reach 0 only after the sheet is
  // gone.
  sheet.reset();
  EXPECT_EQ(state->live, 0) << "root and device released with the page";
}

TEST_F(ConnectionTest, ConfigureGivesTheEngineTheWindowAndOkStoresTheBytes) {
  state->lines = {{"Modem A", 70}, {"Modem B", 71}};
  // What the engine hands back as the configuration after its dialog; these three bytes must turn
  // up in the registry after OK.
  state->edited = {9, 8, 7};
  DialUp();
  auto* list = Field<QComboBox>("LineList");
  EXPECT_EQ(list->currentIndex(), 0) << "no stored line: the first";
  // One step down moves from ID 70 to ID 71, so the stored line below proves that the user's
  // choice was taken and not the default.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->currentIndex(), 1);
  Field<QPushButton>("Configure")->click();
  const HWND handle = sheet->Connection()->Handle();
  EXPECT_TRUE(IsWindow(handle));
  // The engine gets the page's window as a plain number, the handle that IsWindow has just
  // confirmed.
  EXPECT_EQ(state->log.back(), "device.EditConfiguration call I4 " + std::to_string(handle));
  sheet->accept();
  EXPECT_EQ(Int("Communication", "Type"), 5);
  EXPECT_EQ(Int("Communication", "TAPI Line"), 71);
  EXPECT_EQ(Config(), QByteArray("\x09\x08\x07"));
  EXPECT_NE(ReadAll(Path("registry.reg")).find("hex:09,08,07"), std::string::npos) << "a raw-bytes value";
}

TEST_F(ConnectionTest, EngineFailuresLeaveTheListEmptyConfigureInertAndTheSettingsWritten) {
  struct Case {
    const char* name;
    std::vector<RecordedLine> lines;
    std::vector<RecordedFailure> failures;
    bool registered;
  } const cases[] = {
      {"Type 5 refused", {{"Modem A", 70}}, {{"device.Type", 2, E_FAIL, "TAPI is not available"}}, true},
      {"no lines", {}, {}, true},
      {"no engine", {{"Modem A", 70}}, {}, false},
      {"line list fails", {{"Modem A", 70}}, {{"device.LineDesc", 1, E_INVALIDARG, ""}}, true},
      {"root refuses its settings", {{"Modem A", 70}}, {{"root.SenderID", 0, E_FAIL, ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is emptied and the registry reset, so that no case sees the settings of the one
    // before. This also drops the engine's registration, which is why it is written again below
    // for the cases that want one.
    WriteAll(Path("registry.reg"), "");
    zel::RegistryReset();
    *state = RecordingState{};
    state->lines = c.lines;
    state->failures = c.failures;
    if (c.registered) Register(RECORDING_ENGINE_PATH);
    registry.WriteInt("Communication", "TAPI Line", 70);
    registry.WriteBinary("Communication", "TAPI Config", QByteArray("\x05", 1));
    DialUp();
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_TRUE(Field<QComboBox>("LineList")->isEnabled());
    // The log's length before the two actions; if it is the same after them, neither reached the
    // engine.
    const size_t calls = state->log.size();
    Field<QPushButton>("Configure")->click();
    // The signal is raised directly, because an empty list offers no entry to choose by hand.
    Field<QComboBox>("LineList")->activated(0);
    EXPECT_EQ(state->log.size(), calls) << "nothing asked of the engine";
    SetText("PhoneNumber", "5550199");
    sheet->accept();
    EXPECT_EQ(Int("Communication", "Type"), 5);
    EXPECT_EQ(String("Communication", "PhoneNumber"), "5550199");
    // With an empty list there is no line to take an ID from. Writing one anyway would make the
    // user lose the stored line and its configuration whenever the engine fails for a moment.
    EXPECT_EQ(Int("Communication", "TAPI Line"), 70);
    EXPECT_EQ(Config(), QByteArray("\x05", 1)) << "the stored configuration stays";
    // Objects made before the failure must be released too, so the count is checked in each case.
    sheet.reset();
    EXPECT_EQ(state->live, 0);
  }
}

TEST_F(ConnectionTest, StoredConfigurationsAreLoadedOnlyWhenPresentAndOfSaneSize) {
  struct Case {
    const char* name;
    // Without a value nothing is written to the registry, while an empty array writes a value of
    // no bytes. Neither may reach the device.
    std::optional<QByteArray> stored;
    bool loaded;
  } const cases[] = {
      {"absent", std::nullopt, false},
      {"empty", QByteArray(), false},
      {"the largest kept", QByteArray(CDeliverPage::kMaxConfiguration, '\x11'), true},
      {"larger", QByteArray(CDeliverPage::kMaxConfiguration + 1, '\x11'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path("registry.reg"), "");
    zel::RegistryReset();
    Register(RECORDING_ENGINE_PATH);
    *state = RecordingState{};
    state->lines = {{"Modem A", 70}};
    registry.WriteInt("Communication", "TAPI Line", 70);
    if (c.stored) registry.WriteBinary("Communication", "TAPI Config", *c.stored);
    DialUp();
    // Counts the puts by the start of the log line, since the bytes after it differ from case to
    // case. A configuration of exactly kMaxConfiguration bytes is still loaded; one byte more is
    // not.
    EXPECT_EQ(std::count_if(state->log.begin(), state->log.end(),
                            [](const std::string& l) { return l.rfind("device.Configuration put", 0) == 0; }),
              c.loaded ? 1 : 0);
    // Closes the page before the next case overwrites the recording state that its engine objects
    // report to.
    sheet.reset();
  }
}

TEST_F(ConnectionTest, AStoredLineNoLongerPresentSelectsTheFirstAndLoadsNothing) {
  state->lines = {{"Modem A", 70}, {"Modem B", 71}};
  // No line has ID 99, so the list falls back to position 0. The stored bytes were made for the
  // missing line and must not be put into another one.
  registry.WriteInt("Communication", "TAPI Line", 99);
  registry.WriteBinary("Communication", "TAPI Config", QByteArray("\x01", 1));
  DialUp();
  EXPECT_EQ(Field<QComboBox>("LineList")->currentIndex(), 0);
  EXPECT_EQ(std::count_if(state->log.begin(), state->log.end(),
                          [](const std::string& l) { return l.rfind("device.Configuration put", 0) == 0; }),
            0);
  sheet->accept();
  EXPECT_EQ(Int("Communication", "TAPI Line"), 70) << "the line change takes the first line's ID";
}

// The real engine over the line layer beside it, with the lines this machine has configured.
class RealEngineConnectionTest : public DialUpTest {
 protected:
  void SetUp() override {
    DialUpTest::SetUp();
    engine = LoadLibrary(ENGINE_DIR "/kelmin32.so");
    ASSERT_NE(engine, nullptr) << zel::LoadLibraryError();
    // The engine writes its own registration here, unlike the recording one, so the page finds it
    // in the way the engine itself provides.
    ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(GetProcAddress(engine, "DllRegisterServer"))(), S_OK);
  }
  void TearDown() override {
    // A test's hook may hold references to its locals, which are gone by now, so it is removed
    // before anything else is torn down.
    zel::SetLineConfigDialogHook(nullptr);
    DialUpTest::TearDown();
    if (engine) FreeLibrary(engine);
  }

  HMODULE engine = nullptr;
};

// No line is added here, so the engine runs with nothing to list. Configure must then do no harm,
// and OK must still store the choice and the number.
TEST_F(RealEngineConnectionTest, NoLinesGiveAnEmptyListAndNoCrash) {
  DialUp();
  EXPECT_TRUE(Listed().isEmpty());
  Field<QPushButton>("Configure")->click();
  SetText("PhoneNumber", "5550123");
  sheet->accept();
  EXPECT_EQ(Int("Communication", "Type"), 5);
  EXPECT_EQ(String("Communication", "PhoneNumber"), "5550123");
}

TEST_F(RealEngineConnectionTest, TwoLinesListedConfiguredStoredAndLoadedAgain) {
  zeltest::AddLine(0, "First line", 0x1001, "COM3");
  zeltest::AddLine(1, "Second line", 0x2002, "COM4");
  // This is the second line's ID, so the list must select position 1 and Configure must name that
  // line, not the first.
  registry.WriteInt("Communication", "TAPI Line", 0x2002);
  std::string seenLine;
  uint32_t seenOwner = 0;
  // Takes the dialog's place: it decodes the bytes the device holds, changes the speed, encodes
  // them back into the same vector and returns true, as an accepted dialog would.
  zel::SetLineConfigDialogHook([&](uint32_t owner, const std::string& line, std::vector<uint8_t>& config) {
    seenOwner = owner, seenLine = line;
    zeltapi::LineConfig c;
    EXPECT_TRUE(zeltapi::DecodeLineConfig(config.data(), config.size(), c));
    c.speed = 57600;
    config = zeltapi::EncodeLineConfig(c);
    return true;
  });
  DialUp();
  EXPECT_EQ(Listed(), (QStringList{"First line", "Second line"}));
  EXPECT_EQ(Field<QComboBox>("LineList")->currentIndex(), 1);
  Field<QPushButton>("Configure")->click();
  EXPECT_EQ(seenLine, "Second line");
  EXPECT_EQ(seenOwner, sheet->Connection()->Handle());
  sheet->accept();
  const std::optional<QByteArray> stored = registry.GetBinary("Communication", "TAPI Config", 1024);
  ASSERT_TRUE(stored);
  zeltapi::LineConfig c;
  ASSERT_TRUE(zeltapi::DecodeLineConfig(stored->constData(), static_cast<size_t>(stored->size()), c));
  EXPECT_EQ(c.speed, 57600u);
  // The page goes with its engine objects, so the configuration found at the next opening has to
  // come from the registry.
  sheet.reset();

  // Opened again: the stored bytes go back into the device, and come out unchanged at the next OK.
  zel::SetLineConfigDialogHook(nullptr);
  DialUp();
  sheet->accept();
  // An OK without Configure has to write the same bytes, which shows that loading and storing lose
  // nothing.
  EXPECT_EQ(registry.GetBinary("Communication", "TAPI Config", 1024), stored);
}

// The program's own dialog, as start-up installs it, between the page's Configure and the stored bytes.
TEST_F(RealEngineConnectionTest, TheProgramsDialogEditsTheSelectedLineAndOkStoresIt) {
  zeltest::AddLine(0, "First line", 0x1001, "COM3");
  InstallUiHooks();
  // Set after InstallUiHooks, so that the recording hook is the one in force whatever that call
  // has installed. The check for empty boxes depends on it.
  zel::SetMessageBoxHook(RecordBoxes());
  DialUp();
  QString title;
  QWidget* parent = nullptr;
  // Has to be waiting before Configure is clicked, since the click does not return while the
  // dialog is open.
  QPointer<QTimer> waiting = AnswerNextModal([&](QWidget* dlg) {
    title = dlg->windowTitle();
    parent = dlg->parentWidget();
    dlg->findChild<QComboBox*>("Speed")->setCurrentText("115200");
    QTest::keyClick(dlg, Qt::Key_Return);
  });
  Field<QPushButton>("Configure")->click();
  delete waiting.data();
  EXPECT_EQ(title, "First line Properties");
  // The page's handle went through the engine and the line layer as a number and must come back as
  // the same widget.
  EXPECT_EQ(parent, sheet->Connection());
  sheet->accept();
  EXPECT_TRUE(boxes.empty());
  const std::optional<QByteArray> stored = registry.GetBinary("Communication", "TAPI Config", 1024);
  ASSERT_TRUE(stored);
  zeltapi::LineConfig c;
  ASSERT_TRUE(zeltapi::DecodeLineConfig(stored->constData(), static_cast<size_t>(stored->size()), c));
  EXPECT_EQ(c.speed, 115200u);
}

}  // namespace
