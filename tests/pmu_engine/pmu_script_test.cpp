// zelscript against the simulated unit: a page, a retrieve and a reply through the engine in real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pagesim_program.h"
#include "pmu_unit.h"
#include "script_runner.h"
#include "serial_ports.h"

namespace {

// Runs zelscript text against the pager object and compares the whole transcript, output first,
// then stderr and the exit code, with one exact string. PmuScript starts a simulated unit inside
// the test and maps COM4 to it; kRoot selects the same port, so script and simulator meet there.
// After a script ends, the simulator's record of sent messages shows what crossed the line. The
// last test uses the pagesim program on COM2 instead.
struct Case {
  const char* name;
};

class PmuScript : public scripttest::ScriptFixture<Case> {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    WithScriptRegistry([&] { zeltest::MapComPort(4, sim_.Start()); });
    // Set before a script runs, so a send that waits for its outcome gets one.
    sim_.SetOutcome(peer::PmuOutcome::Transmitted, 1000);
  }
  void TearDown() override {
    sim_.Stop();
    ScriptFixture::TearDown();
  }
  peer::PmuUnitSim sim_{1800};
};

constexpr const char* kRoot =
    "set root = CreateObject(\"Vorlan.PagerSvr.1\")\n"
    "root.Device.Type = 2\n"
    "root.Device.PortNumber = 4\n";

TEST_F(PmuScript, PageRetrieveAndReply) {
  // 0x1C separates the text from its reply choices. A hex escape swallows every hex digit that
  // follows, so a choice beginning with a to f would need its literal split after the escape.
  sim_.AddMessage({9, 0, "Lunch?\x1cYes\x1cNo"});
  int status = RunScript(std::string(kRoot) +
                         "set m = root.OutBox.Add(\"See you at 5\")\n"
                         "m.Addresses.Add \"5550001\", 1\n"
                         "m.Addresses.Add \"5550002\", 2\n"
                         "print m.Send\n"
                         "print root.InBox.Retrieve\n"
                         "set r = root.InBox.Item(1)\n"
                         "print r.Text, r.MsgID, r.State, r.Responses\n"
                         "print r.SendReply(2)\n");
  // The three True lines are Send, Retrieve and SendReply in that order.
  EXPECT_EQ(Transcript(status), "True\nTrue\nLunch? 9 32 [Yes, No]\nTrue\n--- stderr\n--- exit 0\n");
  std::vector<peer::PmuSent> sent = sim_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, "See you at 5");
  EXPECT_EQ(sent[0].recipients[1].type, 'U');
  // The reply is the second message sent; it has no recipients of its own and points to the stored
  // message by its number, 9.
  EXPECT_EQ(sent[1].kind, -7);
  EXPECT_EQ(sent[1].msgNumber, 9);
}

// The first send runs to its end. Only then is the callback given root and a text, so the second
// send is interrupted when that text comes up.
TEST_F(PmuScript, ProgressTextsInOrderAndInterrupt) {
  int status = RunScript(std::string(kRoot) +
                         "set cb = CreateCallback()\n"
                         "root.AddCallBack cb\n"
                         "set m = root.OutBox.Add(\"See you\")\n"
                         "m.Addresses.Add \"5550001\", 1\n"
                         "print m.Send\n"
                         "cb.OnProgress = root\n"
                         "cb.OnProgressText = \"Uploading block 1 of 1...\"\n"
                         "m.Send\n");
  const char* page =
      "progress: Initializing...\nprogress: Opening pager...\nprogress: Pager open.\n"
      "progress: Uploading message to PMU...\nprogress: Uploading block 1 of 1...\n";
  EXPECT_EQ(Transcript(status), std::string(page) +
                                    "progress: Message sent.\nprogress: Closing pager...\nprogress: Pager closed.\n"
                                    "True\n" + page +
                                    "progress: Message send failed.\nprogress: Closing pager...\nprogress: Pager "
                                    "closed.\n--- stderr\nerror 0x80047580 1001 Vorlan.2Way: User interrupt: Message may "
                                    "still be delivered.\n--- exit 1\n");
  // Both messages count as sent: the only block of the second was already with the unit at the
  // interrupt, hence the error's wording.
  EXPECT_EQ(sim_.Sent().size(), 2u);
}

TEST_F(PmuScript, RefusalsPrintTheirTexts) {
  // No address is added, so Send raises an error instead of returning a value, and nothing is
  // printed before stderr.
  int status = RunScript(std::string(kRoot) +
                         "set m = root.OutBox.Add(\"hi\")\n"
                         "print m.Send\n");
  EXPECT_EQ(Transcript(status),
            "--- stderr\nerror 0x80004005 1001 Vorlan.2Way: Atleast one TO: address must be specified in order to "
            "send a message.\n--- exit 1\n");
}

// The same through the pagesim program, as a user runs it.
using PmuScriptProgram = scripttest::ScriptFixture<Case>;

TEST_F(PmuScriptProgram, APageThroughPagesimPmu) {
  zeltest::PagesimProgram pagesim({"--pmu", "--model", "1000"});
  const std::string path = pagesim.Line();
  // An empty path means there is no line to map, and the script could only fail less clearly.
  ASSERT_FALSE(path.empty());
  WithScriptRegistry([&] { zeltest::MapComPort(2, path); });
  int status = RunScript("set root = CreateObject(\"Vorlan.PagerSvr.1\")\n"
                         "root.Device.Type = 2\nroot.Device.PortNumber = 2\n"
                         "set m = root.OutBox.Add(\"hello\")\nm.Addresses.Add \"5550001\", 1\n"
                         "print m.Send\n");
  EXPECT_EQ(Transcript(status), "True\n--- stderr\n--- exit 0\n");
}

}  // namespace
