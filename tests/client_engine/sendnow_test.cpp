// Send Now against the real engine and the simulated service: pages taken, pages refused, frame failures,
// cancel, and every engine object released after each command.
#include <functional>

#include "engine/sendnow.h"
#include "eventually.h"
#include "sendnow_fixture.h"
#include "zelregistry.h"

namespace clientengine {
namespace {

using Calls = std::vector<std::string>;

// Runs SendNow from the OutBox through the registered engine to a simulated service and checks
// both ends: what the service received, and where the pages, their status texts and the user's
// signals ended up. A table of outcomes covers one page under different failures, while separate
// tests cover batches, cancel, a chosen page, an empty OutBox and a nested command. Tests that
// must act during a send do so from a PumpHook, which the engine's waits call. SendNow returns
// only when the command is over, so the checks can follow it directly.
TEST_F(EngineCommandTest, PagesTakenMoveToTheHeadOfSentItemsWithTheServicesConfirmation) {
  profile_.WriteString("Subscriber", "SenderID", "Ann");
  COutMessage* fresh = AddPage("first page");
  COutMessage* reply = AddPage("a reply", {"5550002"}, "M-77");
  // The service counts up from here: the first page gets 4711, the second 4712.
  sim_.SetNextConfirmation(4711);

  EXPECT_EQ(SendNow(doc_, ui_), TRUE);

  // The service got the sender ID after a new page's text, none after a reply's.
  EXPECT_EQ(ServiceTexts(), (Calls{"first page Ann", "a reply"}));
  EXPECT_TRUE(doc_.GetOutBox()->IsEmpty());
  ASSERT_EQ(Texts(doc_.GetSentItems()), (Calls{"a reply", "first page"}));
  // Compares pointers: the page object itself moved between the lists, so pointers taken before
  // the command stay good.
  EXPECT_EQ(doc_.GetSentItems()->At<COutMessage>(0), reply);
  EXPECT_EQ(fresh->GetNumber(), 4711);
  EXPECT_EQ(reply->GetNumber(), 4712);
  for (COutMessage* page : {fresh, reply}) {
    EXPECT_EQ(page->GetTime(), kServiceTime);
    EXPECT_TRUE(page->GetFlags() & CVorData::kFlagSelected);
    EXPECT_EQ(page->GetStatusText(), "");
    ASSERT_EQ(page->GetRecipients()->GetCount(), 1u);
  }
  EXPECT_EQ(fresh->GetMsgID(), "");
  EXPECT_EQ(reply->GetMsgID(), "M-77");
  EXPECT_EQ(fresh->GetRecipients()->At<CAddress>(0)->GetAddress(), "5550001");
  EXPECT_TRUE(doc_.IsModified());
  EXPECT_EQ(ui_.calls, (Calls{"busy 1", "show Sending...", "label Establishing connection...",
                              "sound SystemAsterisk", "hide", "busy 0"}));
  EXPECT_EQ(sim_.SignOns().size(), 1u);
  // The simulator may note the sign-off only after SendNow has returned, so the count is polled
  // rather than read once.
  EXPECT_TRUE(zeltest::Eventually([&] { return sim_.SignOffs() == 1; }));
  EXPECT_TRUE(EngineReleased());
}

// What one command shows and where its page ends, by what goes wrong.
struct Outcome {
  const char* name;
  // Runs after SetUp and before SendNow, so it can undo what the fixture prepared. It is a plain
  // function outside the class and reaches the fixture through its public Sim() and Profile().
  std::function<void(EngineCommandTest&)> setup;
  int recipients;
  Calls calls;  // after "busy 1", "show Sending...", "label Establishing connection..."
  // Empty with sent false means the page was never tried, as when login fails; the page must then
  // keep its old status text.
  const char* status;
  bool sent;
};
const char* const kExclaim = "sound SystemExclamation";
const char* const kAsterisk = "sound SystemAsterisk";
const Outcome kOutcomes[] = {
    {"taken", [](EngineCommandTest&) {}, 1, {kAsterisk, "hide", "busy 0"}, "", true},
    {"address_refused",
     [](EngineCommandTest& t) { t.Sim().RefuseAddress("5550001"); },
     1,
     {"progress box Address invalid 5550001.", kExclaim, kAsterisk, "hide", "busy 0"},
     "Address invalid 5550001.",
     false},
    {"recipients_51",
     [](EngineCommandTest&) {},
     51,
     {"progress box Maximum number of list receipients exceeds 50!",
      "label Maximum number of list receipients exceeds 50!", kExclaim, kAsterisk, "hide", "busy 0"},
     "Maximum number of list receipients exceeds 50!",
     false},
    {"wrong_security_code",
     [](EngineCommandTest& t) { t.Profile().WriteString("Subscriber", "SecurityCode", "9999"); },
     1,
     {kExclaim, "hide", "box Login failed", "busy 0"},
     "",
     false},
    {"service_down",
     [](EngineCommandTest& t) { t.Sim().Stop(); },
     1,
     {kExclaim, "hide", "box No response.", "busy 0"},
     "",
     false},
    {"engine_not_registered",
     [](EngineCommandTest&) { ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "Vorlan.PagerSvr.1"), ERROR_SUCCESS); },
     1,
     {"hide", "box Failed!", "busy 0"},
     "",
     false},
};

// gtest finds this by argument lookup and names the case in failure messages instead of dumping
// the struct's bytes.
void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

class SendNowOutcome : public EngineCommandTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(SendNowOutcome, ShowsAndKeeps) {
  const Outcome& c = GetParam();
  std::vector<QString> pins;
  // Pins run from 5550001, the address that address_refused turns down; 51 recipients end at
  // 5550051, one more than the limit of 50.
  for (int i = 0; i < c.recipients; ++i) pins.push_back(QString::number(5550001 + i));
  COutMessage* page = AddPage("hello", pins);
  page->SetStatusText("from the last try");
  c.setup(*this);

  SendNow(doc_, ui_);

  Calls expected{"busy 1", "show Sending...", "label Establishing connection..."};
  expected.insert(expected.end(), c.calls.begin(), c.calls.end());
  EXPECT_EQ(ui_.calls, expected);
  EXPECT_EQ(doc_.GetSentItems()->GetCount(), c.sent ? 1u : 0u);
  EXPECT_EQ(doc_.GetOutBox()->GetCount(), c.sent ? 0u : 1u);
  // A page tried gets its outcome; one never tried keeps what it had.
  const bool tried = c.sent || *c.status;
  EXPECT_EQ(page->GetStatusText().toStdString(), tried ? c.status : "from the last try");
  // A refused page gets a new status text, but only a page that was sent marks the document as
  // modified.
  EXPECT_EQ(doc_.IsModified(), c.sent);
  EXPECT_TRUE(EngineReleased());
}

// The table's names become part of the test names, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, SendNowOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancel pressed while the service holds page 2 of 3: page 1 is sent, page 2 keeps the cancel text,
// page 3 is untouched, and the user sees no box.
TEST_F(EngineCommandTest, CancelEndsTheBatch) {
  AddPage("one");
  COutMessage* two = AddPage("two");
  COutMessage* three = AddPage("three");
  three->SetStatusText("earlier");
  bool silenced = false, cancelled = false;
  // Works in two steps. Once page one is taken, the service is told to stay silent on the next
  // submit, which holds page two open. When two submits have been seen, page two is on its way and
  // Cancel is pressed. The flags make each step happen once, as the hook can run many times.
  PumpHook pump([&] {
    const size_t taken = sim_.SentPages().size();
    if (taken == 1 && !silenced) {
      sim_.ScriptFault(peer::kOpSubmit, peer::SimpleFault(peer::FaultKind::Silence));
      silenced = true;
    }
    int submits = 0;
    for (const auto& r : sim_.Requests())
      if (r.apdu && r.apdu->op == peer::kOpSubmit) ++submits;
    if (silenced && submits == 2 && !cancelled) {
      cancelled = true;
      EXPECT_EQ(ui_.callback.Cancel(), S_OK);
    }
  });

  SendNow(doc_, ui_);

  EXPECT_TRUE(cancelled);
  EXPECT_EQ(Texts(doc_.GetSentItems()), (Calls{"one"}));
  EXPECT_EQ(Texts(doc_.GetOutBox()), (Calls{"two", "three"}));
  EXPECT_EQ(two->GetStatusText(), "User cancel");
  EXPECT_EQ(three->GetStatusText(), "earlier");
  EXPECT_EQ(ServiceTexts(), (Calls{"one"}));
  EXPECT_TRUE(ui_.Only("box").empty()) << ui_.calls.back();
  EXPECT_EQ(ui_.Only("sound"), (Calls{"sound SystemExclamation", "sound SystemAsterisk"}));
  EXPECT_TRUE(EngineReleased());
}

// The callback object outlives the command, so a late Cancel must still return S_OK and must not
// hold on to the engine.
TEST_F(EngineCommandTest, CancelAfterTheCommandReachesNothing) {
  AddPage("one");
  SendNow(doc_, ui_);
  EXPECT_EQ(ui_.callback.Cancel(), S_OK);
  EXPECT_TRUE(EngineReleased());
}

TEST_F(EngineCommandTest, TheGivenPageOnly) {
  AddPage("waits");
  COutMessage* given = AddPage("goes");
  AddPage("waits too");
  SendNow(doc_, ui_, given);
  EXPECT_EQ(ServiceTexts(), (Calls{"goes"}));
  EXPECT_EQ(Texts(doc_.GetOutBox()), (Calls{"waits", "waits too"}));
  EXPECT_EQ(Texts(doc_.GetSentItems()), (Calls{"goes"}));
}

TEST_F(EngineCommandTest, AnEmptyOutBoxSignsOnAndOff) {
  SendNow(doc_, ui_);
  EXPECT_EQ(sim_.SignOns().size(), 1u);
  EXPECT_TRUE(zeltest::Eventually([&] { return sim_.SignOffs() == 1; }));
  EXPECT_FALSE(doc_.IsModified());
  EXPECT_TRUE(EngineReleased());
}

// A Send Now started from the events the engine pumps while a send runs does nothing, and the running
// walk goes on.
TEST_F(EngineCommandTest, ASecondCommandWhileOneRunsIsRefused) {
  AddPage("one");
  AddPage("two");
  int nested = 0;
  PumpHook pump([&] {
    // Only the first pump starts the nested command; later ones just count.
    if (nested++ == 0) {
      RecordingUi other;
      SendNow(doc_, other);
      EXPECT_TRUE(other.calls.empty());
    }
  });
  SendNow(doc_, ui_);
  // Without this the test would also pass if the hook had never run.
  EXPECT_GT(nested, 0);
  EXPECT_EQ(ServiceTexts(), (Calls{"one", "two"}));
  EXPECT_EQ(sim_.SignOns().size(), 1u);
  EXPECT_TRUE(EngineReleased());
}

// GetStatusWindow returns null here, so the show, label and hide calls drop out while the busy
// state and the sound remain.
TEST_F(EngineCommandTest, WithoutProgressWindow) {
  ui_.withWindow = false;
  AddPage("one");
  SendNow(doc_, ui_);
  EXPECT_EQ(ui_.calls, (Calls{"busy 1", "sound SystemAsterisk", "busy 0"}));
  EXPECT_EQ(ServiceTexts(), (Calls{"one"}));
}

}  // namespace
}  // namespace clientengine
