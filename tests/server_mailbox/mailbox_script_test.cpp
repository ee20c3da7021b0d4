// zelscript scripts on the in-box and the profile against the simulated service. In a script "@PORT@"
// becomes the service's port; in its expected output "@T1@"... become the local times of the mailbox
// messages. What the script prints on each stream and its exit status must match the expected file.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "pagesim.h"
#include "script_runner.h"

namespace {

namespace fs = std::filesystem;
using peer::Address;
using peer::Body;
using peer::MailMessage;
using scripttest::ReadAll;
using scripttest::Replace;

constexpr const char* kPin = "5551234";

// An even number of seconds some hours back: the engine's dates keep two-second steps.
uint32_t HoursAgo(int hours) {
  auto t = static_cast<uint32_t>(std::time(nullptr)) - static_cast<uint32_t>(hours) * 3600u - 600u;
  return t & ~1u;
}

// The text zelscript prints for a time, in the engine's default zone.
std::string LocalText(uint32_t seconds) {
  std::string old = std::getenv("TZ") ? std::getenv("TZ") : "";
  setenv("TZ", "CST6CDT", 1);
  tzset();
  time_t t = seconds;
  tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  if (old.empty()) unsetenv("TZ"); else setenv("TZ", old.c_str(), 1);
  tzset();
  return buf;
}

MailMessage Mail(const std::string& id, const std::string& text, uint32_t time, Address from, int state = 1) {
  MailMessage m;
  m.msgId = id;
  m.time = time;
  m.from = std::move(from);
  m.state = state;
  m.bodies.push_back(peer::TextBody(text));
  return m;
}

// Times put into the mailbox, by placeholder.
using Times = std::map<std::string, uint32_t>;

// The mailbox every retrieve script starts from.
void FillMailbox(peer::PageSim& sim, Times& times) {
  times = {{"@T1@", HoursAgo(2)}, {"@T2@", HoursAgo(3)}, {"@T3@", HoursAgo(30)}, {"@T4@", HoursAgo(4)},
           {"@T5@", HoursAgo(5)}, {"@T6@", HoursAgo(1)}};
  MailMessage m1 = Mail("A1", "Lunch at noon?", times["@T1@"], {1, "5550001", ""});
  m1.senderId = "Bob";
  m1.msgNumber = 11;
  m1.priority = 0;
  m1.sensitivity = 2;
  m1.bodies.push_back(peer::TextBody("Yes", 1));
  m1.bodies.push_back(peer::TextBody("No", 1));
  sim.PutMessage(kPin, m1);

  MailMessage m2 = Mail("A2", "", times["@T2@"], {8, "bob@example.com", ""}, 3);
  m2.bodies[0] = Body{0x14, 0, 0, {'B', 'I', 'N'}};
  m2.priority = 8;
  m2.sensitivity = 0;
  sim.PutMessage(kPin, m2);

  sim.PutMessage(kPin, Mail("A3", "Too old", times["@T3@"], {1, "5550003", ""}));
  sim.PutMessage(kPin, Mail("A4", "Later", times["@T4@"], {12, "5550004", ""}, 5));
  // A sender the engine's address rules would refuse, kept as it came.
  sim.PutMessage(kPin, Mail("A5", "Odd sender", times["@T5@"], {5, "12AB", ""}));
  MailMessage skipped = Mail("A6", "Other kind", times["@T6@"], {1, "5550006", ""});
  skipped.bodies[0].kind = 0x11;
  sim.PutMessage(kPin, skipped);
}

struct ScriptCase {
  const char* name;
  // Prepares the service before the script runs.
  std::function<void(peer::PageSim&, Times&)> setup;
  // Runs beside the script while it runs.
  std::function<void(peer::PageSim&, const std::atomic<bool>& done)> during;
  // Checks the service afterwards.
  std::function<void(peer::PageSim&)> after;
};

using MailboxScript = scripttest::ScriptFixture<ScriptCase>;

TEST_P(MailboxScript, PrintsWhatIsExpected) {
  const ScriptCase& c = GetParam();
  peer::PageSim sim;
  sim.AddSubscriber(kPin, "1234");
  Times times;
  if (c.setup) c.setup(sim, times);
  uint16_t port = sim.StartTcp();

  std::string text =
      Replace(ReadAll(fs::path(SCRIPTS_DIR) / (std::string(c.name) + ".zs")), "@PORT@", std::to_string(port));
  std::atomic<bool> done{false};
  std::thread beside;
  if (c.during) beside = std::thread([&] { c.during(sim, done); });
  int status = RunScript(text);
  done = true;
  if (beside.joinable()) beside.join();
  sim.Stop();
  ASSERT_TRUE(WIFEXITED(status));
  std::string got = Transcript(status);
  std::string expected = ReadAll(fs::path(SCRIPTS_DIR) / (std::string(c.name) + ".out"));
  for (const auto& [key, seconds] : times) expected = Replace(expected, key, LocalText(seconds));
  EXPECT_EQ(got, expected);
  if (c.after) c.after(sim);
}

// Puts a message into the mailbox once the service holds a wait, so that it arrives during the hold.
void PutDuringHold(peer::PageSim& sim, const std::atomic<bool>& done) {
  while (!done) {
    for (const peer::Received& r : sim.Requests()) {
      if (r.apdu && r.apdu->op == peer::kOpWait) {
        sim.PutMessage(kPin, Mail("W1", "Came while waiting", HoursAgo(0), {1, "5550009", ""}));
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int StateOf(peer::PageSim& sim, const std::string& id) {
  for (const MailMessage& m : sim.Mailbox(kPin))
    if (m.msgId == id) return m.state;
  return -1;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, MailboxScript,
    ::testing::Values(
        ScriptCase{"retrieve", FillMailbox, nullptr, nullptr},
        ScriptCase{"update_delete", FillMailbox, nullptr,
                   [](peer::PageSim& s) {
                     EXPECT_EQ(StateOf(s, "A1"), 3);
                     EXPECT_EQ(StateOf(s, "A4"), 4);
                     EXPECT_EQ(StateOf(s, "A2"), 6);
                   }},
        ScriptCase{"wait", nullptr, PutDuringHold, nullptr},
        ScriptCase{"profile", nullptr, nullptr,
                   [](peer::PageSim& s) { EXPECT_EQ(s.SecurityCode(kPin).value_or(""), "9876"); }},
        ScriptCase{"refused",
                   [](peer::PageSim& s, Times& t) {
                     FillMailbox(s, t);
                     s.ScriptFault(peer::kOpSetState, peer::ErrorFault(peer::kMsgIdNotFound));
                     s.ScriptFault(peer::kOpSetState, peer::SimpleFault(peer::FaultKind::Reject));
                     s.ScriptFault(peer::kOpSetState, peer::ErrorFault(peer::kNotAuthorized));
                     s.ScriptFault(peer::kOpProfile, peer::ErrorFault(peer::kOutOfRange, {peer::Node::Int(10, 62)}));
                     s.ScriptFault(peer::kOpProfile, peer::SimpleFault(peer::FaultKind::Reject));
                   },
                   nullptr,
                   [](peer::PageSim& s) {
                     EXPECT_EQ(StateOf(s, "A1"), 1);
                     EXPECT_EQ(StateOf(s, "A2"), 3);
                     EXPECT_EQ(s.SecurityCode(kPin).value_or(""), "1234");
                   }}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
