// zelscript scripts against the simulated service: each script's "@PORT@" becomes the service's port, and
// what it prints on each stream and its exit status are compared with its expected file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pagesim.h"
#include "script_runner.h"

namespace {

namespace fs = std::filesystem;
using peer::ErrorFault;
using peer::FaultKind;
using peer::SimpleFault;
using scripttest::ReadAll;
using scripttest::Replace;

struct ScriptCase {
  const char* name;
  fs::path script;
  std::function<void(peer::PageSim&)> setup;
  friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

using ScriptTest = scripttest::ScriptFixture<ScriptCase>;

TEST_P(ScriptTest, PrintsWhatIsExpected) {
  const ScriptCase& c = GetParam();
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "1234");
  sim.SetServiceTime(1798000000);  // 2026-12-23 10:26:40 UTC
  if (c.setup) c.setup(sim);
  uint16_t port = sim.StartTcp();

  int status =
      RunScript(Replace(Replace(ReadAll(c.script), "@PORT@", std::to_string(port)), "@HOST@", "127.0.0.1"));
  sim.Stop();
  ASSERT_TRUE(WIFEXITED(status));
  std::string got = Transcript(status);
  fs::path expected = fs::path(SCRIPTS_DIR) / (std::string(c.name) + ".out");
  // ZEL_WRITE_EXPECTED=1 records the output as the new expectation, to be reviewed before committing.
  if (std::getenv("ZEL_WRITE_EXPECTED")) std::ofstream(expected, std::ios::binary) << got;
  EXPECT_EQ(got, ReadAll(expected));
}

const fs::path kScripts = SCRIPTS_DIR;

INSTANTIATE_TEST_SUITE_P(
    Engine, ScriptTest,
    ::testing::Values(
        ScriptCase{"send", kScripts / "send.zs", nullptr},
        ScriptCase{"status", kScripts / "status.zs",
                   [](peer::PageSim& s) { s.SetDeliverySchedule({{1, 0, {}}, {2, 0, {}}, {3, 0, "See you there"}}); }},
        ScriptCase{"refusals", kScripts / "refusals.zs",
                   [](peer::PageSim& s) {
                     s.ScriptFault(peer::kOpSubmit, SimpleFault(FaultKind::Reject));
                     s.RefuseAddress("5550404");
                   }},
        ScriptCase{"interrupt", kScripts / "interrupt.zs", nullptr},
        ScriptCase{"demo", fs::path(SCRIPTS_DIR) / ".." / ".." / ".." / "scripts" / "demo.zel",
                   [](peer::PageSim& s) { s.SetDeliverySchedule({{1, 0, {}}, {2, 0, {}}}); }}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
