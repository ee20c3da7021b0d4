// zelscript against the engine over serial devices: the simulated modem and service on pseudo-terminals
// in this process, the engine in the script host's. "@PORT@" becomes the COM number or line index.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hayes_modem.h"
#include "pagesim_program.h"
#include "pagesim.h"
#include "script_runner.h"
#include "serial_ports.h"

namespace {

namespace fs = std::filesystem;
using scripttest::ReadAll;
using scripttest::Replace;

// What a case sets up at the far end; returns the value for "@PORT@".
using FarEnd = std::function<int(peer::PageSim& sim, std::unique_ptr<peer::HayesModem>& modem,
                                 std::unique_ptr<zeltest::PagesimProgram>& program)>;

// The name picks the script "<name>.zs" and its expected output "<name>.out", and also becomes
// part of the test's name, so it must be unique and made of letters, digits and underscores.
struct SerialCase {
  const char* name;
  FarEnd setup;
  bool engineAlone = false;  // the engine copied to a folder without the line layer
  // GoogleTest finds this when it prints the parameter; otherwise it would show the raw bytes of
  // the struct.
  friend void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.name; }
};

// A modem whose guard time is short, so the hang-up does not take seconds.
std::unique_ptr<peer::HayesModem> Modem(peer::PageSim& sim, peer::ModemOptions o = {}) {
  // emplace does not overwrite, so a case that sets register 12 itself keeps its value. On a Hayes
  // modem that register counts fiftieths of a second, so 10 gives 200 ms.
  o.registers.emplace(12, 10);
  return std::make_unique<peer::HayesModem>(&sim, std::move(o));
}

using SerialScript = scripttest::ScriptFixture<SerialCase>;

TEST_P(SerialScript, PrintsWhatIsExpected) {
  const SerialCase& c = GetParam();
  // The modem keeps a pointer to sim. Declaring sim first makes it the last to be destroyed, also
  // when an assertion leaves the test early.
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "1234");
  std::unique_ptr<peer::HayesModem> modem;
  std::unique_ptr<zeltest::PagesimProgram> program;
  int port = 0;
  // The setup runs inside the script registry because the engine lives in another process and has
  // to find the ports and lines mapped here. A case without a setup gets 0.
  WithScriptRegistry([&] { port = c.setup ? c.setup(sim, modem, program) : 0; });
  std::string script = Replace(ReadAll(fs::path(SCRIPTS_DIR) / (std::string(c.name) + ".zs")), "@PORT@",
                               std::to_string(port));
  int status = 0;
  if (c.engineAlone) {
    // The copy stands alone in a new folder under the test's directory, so an engine that looks
    // beside itself finds no line layer. copy_file does not create folders, hence the call before
    // it.
    fs::path alone = dir_ / "engine" / "kelmin32.so";
    fs::create_directories(alone.parent_path());
    fs::copy_file(KELMIN32_PATH, alone);
    status = RunScript(script, alone.string());
  } else {
    status = RunScript(script);
  }
  // The script has ended by now, so the far end can go. The modem stops before the service it
  // points to, and all of it happens before the first assertion, so that a crashed script host
  // still leaves nothing running.
  if (modem) modem->Stop();
  program.reset();
  sim.Stop();
  // A host killed by a signal has no exit code, so that is ruled out before the transcript is
  // compared.
  ASSERT_TRUE(WIFEXITED(status));
  std::string got = Transcript(status);
  fs::path expected = fs::path(SCRIPTS_DIR) / (std::string(c.name) + ".out");
  // ZEL_WRITE_EXPECTED=1 records the output as the new expectation, to be reviewed before committing.
  if (std::getenv("ZEL_WRITE_EXPECTED")) std::ofstream(expected, std::ios::binary) << got;
  // When recording, the temporary stream above is closed at the end of its statement, so this
  // reads back the file just written and passes.
  EXPECT_EQ(got, ReadAll(expected));
}

// Port number shared by the cases that map a COM port; their scripts see it as "3".
constexpr int kCom = 3;

INSTANTIATE_TEST_SUITE_P(
    Engine, SerialScript,
    ::testing::Values(
        SerialCase{"modem",
                   [](peer::PageSim& sim, std::unique_ptr<peer::HayesModem>& modem, auto&) {
                     sim.SetDeliverySchedule({{1, 0, {}}, {2, 0, {}}, {3, 0, "See you there"}});
                     modem = Modem(sim);
                     zeltest::MapComPort(kCom, modem->Start());
                     return kCom;
                   }},
        SerialCase{"modem_busy",
                   [](peer::PageSim& sim, std::unique_ptr<peer::HayesModem>& modem, auto&) {
                     peer::ModemOptions o;
                     o.numbers["5550199"] = {{}, "BUSY"};
                     modem = Modem(sim, o);
                     zeltest::MapComPort(kCom, modem->Start());
                     return kCom;
                   }},
        SerialCase{"cable",
                   [](peer::PageSim& sim, auto&, auto&) {
                     // The service sits directly on the pseudo-terminal with no modem between, so
                     // the modem pointer stays empty.
                     zeltest::MapComPort(kCom, sim.StartPty());
                     return kCom;
                   }},
        SerialCase{"line",
                   [](peer::PageSim& sim, std::unique_ptr<peer::HayesModem>& modem, auto&) {
                     modem = Modem(sim);
                     // The modem is reached as a telephony line here, so the script gets the line
                     // index 0 and not a COM number.
                     zeltest::AddLine(0, "Zel line on COM3", 0x1001, modem->Start());
                     return 0;
                   }},
        SerialCase{"modem_init",
                   [](peer::PageSim& sim, std::unique_ptr<peer::HayesModem>& modem, auto&) {
                     peer::ModemOptions o;
                     o.errorToFactoryReset = true;
                     modem = Modem(sim, o);
                     zeltest::MapComPort(kCom, modem->Start());
                     return kCom;
                   }},
        SerialCase{"pagesim_modem",
                   [](peer::PageSim&, auto&, std::unique_ptr<zeltest::PagesimProgram>& program) {
                     // The far end is a separate program, and the in-process service is left out
                     // of the dialogue. The program has to stay alive while the script runs, which
                     // is why the test body owns it.
                     program = std::make_unique<zeltest::PagesimProgram>(
                         std::vector<std::string>{"--modem", "--dial", "5550199=BUSY"});
                     zeltest::MapComPort(kCom, program->Line());
                     return kCom;
                   }},
        SerialCase{"pagesim_pty",
                   [](peer::PageSim&, auto&, std::unique_ptr<zeltest::PagesimProgram>& program) {
                     program = std::make_unique<zeltest::PagesimProgram>(std::vector<std::string>{"--pty"});
                     zeltest::MapComPort(kCom, program->Line());
                     return kCom;
                   }},
        SerialCase{"no_layer", nullptr, true}),
    [](const ::testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

}  // namespace
