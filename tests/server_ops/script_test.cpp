// zelscript scripts against the simulated service: each script's "@PORT@" becomes the service's port, and
// what it prints on each stream and its exit status are compared with its expected file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "pagesim.h"

namespace {

namespace fs = std::filesystem;
using peer::ErrorFault;
using peer::FaultKind;
using peer::SimpleFault;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct ScriptCase {
  const char* name;
  fs::path script;
  std::function<void(peer::PageSim&)> setup;
  friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class ScriptTest : public ::testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zelopsXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_P(ScriptTest, PrintsWhatIsExpected) {
  const ScriptCase& c = GetParam();
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "1234");
  sim.SetServiceTime(1798000000);  // 2026-12-23 10:26:40 UTC
  if (c.setup) c.setup(sim);
  uint16_t port = sim.StartTcp();

  fs::path script = dir_ / "script.zs";
  std::ofstream(script) << Replace(Replace(ReadAll(c.script), "@PORT@", std::to_string(port)), "@HOST@",
                                   "127.0.0.1");
  fs::path out = dir_ / "out", err = dir_ / "err";
  std::string command = "ZEL_REGISTRY='" + (dir_ / "registry.reg").string() + "' '" ZELSCRIPT_PATH
                        "' --register '" KELMIN32_PATH "' '" + script.string() + "' >'" + out.string() +
                        "' 2>'" + err.string() + "'";
  int status = std::system(command.c_str());
  sim.Stop();
  ASSERT_TRUE(WIFEXITED(status));
  std::string got = ReadAll(out) + "--- stderr\n" + ReadAll(err) + "--- exit " +
                    std::to_string(WEXITSTATUS(status)) + "\n";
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
