// The folder views' engine commands against the real engine and the simulated
// service on 127.0.0.1: Retrieve Now, the mailbox Delete and Message Status.
#include "data/profile.h"
#include "engine/securitycode.h"
#include "engine/sendnow.h"
#include "framework/commandids.h"
#include "pagesim.h"
#include "ui/inboxview.h"
#include "views_fixture.h"
#include "zelmodule.h"

namespace {

using Texts = std::vector<std::string>;
constexpr const char* kPin = "5551234";
constexpr uint32_t kServiceTime = 1798000000;

class EngineViewsTest : public ViewsTest {
 protected:
  // The order matters: the port is known only once the simulator listens, so "IP Port" is written
  // after StartTcp, and Start opens the window last, when the profile is complete.
  void SetUp() override {
    ViewsTest::SetUp();
    engine = LoadLibrary(KELMIN32_PATH);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(reinterpret_cast<DllRegisterServerFn>(GetProcAddress(engine, "DllRegisterServer"))(), S_OK);
    sim.AddSubscriber(kPin, "1234");
    sim.SetServiceTime(kServiceTime);
    const uint16_t port = sim.StartTcp();
    Profile& p = AppProfile();
    p.WriteString("Subscriber", "Pin", kPin);
    ASSERT_TRUE(WriteSecurityCode(p, "1234"));
    p.WriteInt("Communication", "Type", 4);
    p.WriteString("Communication", "IP Host", "127.0.0.1");
    p.WriteInt("Communication", "IP Port", port);
    Start();
  }
  // Runs even when SetUp stopped at a failed assertion, so engine may still be null here. The
  // library is freed last, after ViewsTest::TearDown has destroyed the windows and the store.
  void TearDown() override {
    sim.Stop();
    ViewsTest::TearDown();
    if (engine) FreeLibrary(engine);
  }
  // A message in the subscriber's mailbox, an hour ago plus seconds (retrievals
  // ask for the last hours).
  std::string Put(const std::string& text, uint32_t seconds) {
    peer::MailMessage m;
    m.from = peer::Address{};
    m.from->number = "5552222";
    // Larger seconds mean a newer message: Put("first", 10) is dated 3590 seconds ago and
    // Put("second", 20) 3580.
    m.time = static_cast<uint32_t>(std::time(nullptr)) - 3600 + seconds;
    m.bodies.push_back(peer::TextBody(text));
    return sim.PutMessage(kPin, m);
  }
  // The mailbox message IDs in state 6 (deleted).
  std::vector<std::string> DeletedAtService() const {
    std::vector<std::string> out;
    for (const auto& m : sim.Mailbox(kPin))
      if (m.state == 6) out.push_back(m.msgId);
    return out;
  }
  void Retrieve() {
    Select(kInBox);
    ASSERT_TRUE(Run(cmd::RetrieveNow));
  }

  HMODULE engine = nullptr;
  peer::PageSim sim;
};

TEST_F(EngineViewsTest, RetrieveNeedsPinAndCodeThenPutsTheMailboxNewestFirst) {
  // Replaces the code that SetUp stored. The run that follows must stop at a message box, before
  // the simulator sees a connection or the recording UI a call.
  ASSERT_TRUE(AppProfile().WriteString("Subscriber", "SecurityCode", ""));
  Retrieve();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("You must be a subscriber before you can retrieve messages.\n\n"));
  EXPECT_EQ(sim.Connections(), 0);
  EXPECT_TRUE(ui.calls.empty());

  ASSERT_TRUE(WriteSecurityCode(AppProfile(), "1234"));
  // Two hours old, so older than both messages put below, which are about one hour old. It belongs
  // last in the newest-first list.
  CInMessage* old = AddReceived(doc->GetInBox(), "kept", std::time(nullptr) - 7200);
  old->SetNew(false);
  Put("first", 10);
  Put("second", 20);
  Retrieve();
  EXPECT_EQ(ListTexts(doc->GetInBox()), (Texts{"second", "first", "kept"}));
  EXPECT_EQ(Column(kInBox), (Texts{"kept", "first", "second"}));  // by time
  EXPECT_EQ(ui.Only("sound"), Texts{"sound SystemAsterisk"});
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(View(kInBox)->Model()->index(2, 0).data(FolderModel::ImageRole).toInt(), 1);
  EXPECT_EQ(View(kInBox)->Model()->index(0, 0).data(FolderModel::ImageRole).toInt(), 0);
}

TEST_F(EngineViewsTest, MailboxDeleteTakesTheChosenRecordsThoughARefillAndASortRunWhileItWaits) {
  // The offsets 10, 20, 30 and 40 seconds give the messages distinct times. Each text holds a line
  // break, which the text column shows as two spaces, hence the row names in SelectRows below.
  for (int i = 0; i < 4; ++i) Put("line one\r\nline " + std::to_string(i), 10 * (i + 1));
  Retrieve();
  ASSERT_EQ(doc->GetInBox()->GetCount(), 4u);
  SelectRows(kInBox, {"line one  line 0", "line one  line 2"});
  std::vector<std::string> chosen;
  for (CObject* r : View(kInBox)->SelectedRecords())
    chosen.push_back(static_cast<CInMessage*>(r)->GetMsgID().toStdString());
  std::vector<QString> textsBefore;
  for (CObject* r : View(kInBox)->SelectedRecords()) textsBefore.push_back(static_cast<CInMessage*>(r)->GetText());
  const std::vector<CObject*> records = View(kInBox)->SelectedRecords();
  bool meddled = false;
  // The hook runs while the command waits for the service and rearranges the view under it. The
  // command passes only if it fixed its records before waiting instead of reading rows or the
  // selection again.
  clientengine::PumpHook pump([&] {
    if (meddled) return;
    // Set before the steps below, so that a pump they cause returns at once instead of meddling
    // again.
    meddled = true;
    ASSERT_TRUE(Run(cmd::Refresh));
    // The InBox starts sorted by another column, so the first click sorts this one ascending and
    // the second turns it round.
    ClickHeader(kInBox, 0);
    ClickHeader(kInBox,
                0);  // descending: other rows now sit where the chosen ones were
    View(kInBox)->clearSelection();
  });
  viewSeams.menuAnswer = CInBoxView::kDeleteMailbox;
  ASSERT_TRUE(Run(cmd::Delete));
  EXPECT_TRUE(meddled);
  std::sort(chosen.begin(), chosen.end());
  std::vector<std::string> deleted = DeletedAtService();
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, chosen);
  EXPECT_EQ(doc->GetInBox()->GetCount(), 4u);  // mailbox only: the records stay
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(static_cast<CInMessage*>(records[i])->GetText(),
              textsBefore[i]);  // byte for byte
  EXPECT_TRUE(boxes.empty());
}

TEST_F(EngineViewsTest, DeleteFromBothMovesARecordTheServiceRefusesAndSaysSoOnlyBySound) {
  Put("at service", 10);
  Retrieve();
  // An ID the simulator did not hand out, so the service has to refuse its deletion. The record
  // itself must still move to Deleted Items.
  CInMessage* unknown = AddReceived(doc->GetInBox(), "not at service", kServiceTime, "5552222", "NO-SUCH-ID");
  doc->UpdateAllViews(nullptr, 0);
  ui.calls.clear();
  View(kInBox)->selectAll();
  viewSeams.menuAnswer = CInBoxView::kDeleteBoth;
  ASSERT_TRUE(Run(cmd::Delete));
  EXPECT_TRUE(doc->GetInBox()->IsEmpty());
  EXPECT_EQ(doc->GetDeletedItems()->GetCount(), 2u);
  EXPECT_EQ(DeletedAtService().size(), 1u);
  EXPECT_EQ(ui.Only("sound"), (Texts{"sound SystemExclamation", "sound SystemAsterisk"}));
  EXPECT_TRUE(ui.Only("box").empty());
  // Reads through the old pointer: the move must hand over the same object and not destroy it for
  // a copy.
  EXPECT_EQ(unknown->GetText(), "not at service");
}

TEST_F(EngineViewsTest, CommandsThatEndEarlyLeaveTheNextEngineCommandFree) {
  AddReceived(doc->GetInBox(), "one", kServiceTime);
  AddPage(doc->GetSentItems(), "sent", kServiceTime);
  doc->UpdateAllViews(nullptr, 0);
  Select(kInBox);
  View(kInBox)->selectAll();
  viewSeams.menuAnswer = 0;
  ASSERT_TRUE(Run(cmd::Delete));
  Select(kSentItems);
  // Nothing is selected in Sent Items, so the command asks about all pages, and No ends it before
  // the engine connects.
  boxAnswer = IDNO;
  ASSERT_TRUE(Run(cmd::MessageStatus));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No items selected.  Update all?");
  EXPECT_EQ(sim.Connections(), 0);
  EXPECT_FALSE(router->IsBusy());
  Put("later", 10);
  Retrieve();
  EXPECT_EQ(sim.Connections(), 1);
  EXPECT_EQ(doc->GetInBox()->GetCount(), 2u);
}

TEST_F(EngineViewsTest, MessageStatusQueriesAllOnYesKeepsTextsAndShowsTheRepliedImage) {
  for (const char* t : {"first\r\npage", "second"}) AddPage(doc->GetOutBox(), t, kServiceTime);
  SendNow(*doc, ui);
  ASSERT_EQ(doc->GetSentItems()->GetCount(), 2u);
  const auto sent = sim.SentPages();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& p : sent) ASSERT_TRUE(sim.AddDeliveryEvent(p.confirmation, 0, 3, std::string("ok")));
  doc->UpdateAllViews(nullptr, 0);
  Select(kSentItems);
  // Send Now showed its pages selected once; the user clears the selection.
  View(kSentItems)->clearSelection();
  // With the selection cleared the command asks whether to update all, and this answer lets it go
  // on.
  boxAnswer = IDYES;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Run(cmd::MessageStatus));
  EXPECT_EQ(ListTexts(doc->GetSentItems()), (Texts{"second", "first\r\npage"}));
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(View(kSentItems)->Model()->index(row, 0).data(FolderModel::ImageRole).toInt(), 4) << row;
  const auto* page = doc->GetSentItems()->At<COutMessage>(0);
  const size_t events = page->GetEvents()->GetCount();
  EXPECT_GE(events, 2u);

  // A failing query keeps the events and stores the service's text; the next
  // page is still asked.
  sim.ScriptFault(peer::kOpStatus, peer::ErrorFault(peer::kMsgNumberNotFound));
  ui.calls.clear();
  ASSERT_TRUE(Run(cmd::MessageStatus));
  EXPECT_EQ(page->GetEvents()->GetCount(), events);
  EXPECT_FALSE(page->GetStatusText().isEmpty());
  EXPECT_TRUE(doc->GetSentItems()->At<COutMessage>(1)->GetStatusText().isEmpty());
  EXPECT_EQ(ui.Only("sound"), (Texts{"sound SystemExclamation", "sound SystemAsterisk"}));
}

}  // namespace

namespace {

TEST_F(EngineViewsTest, CancelDuringAStatusQueryStopsAfterThatMessage) {
  for (const char* t : {"one", "two"}) AddPage(doc->GetOutBox(), t, kServiceTime);
  SendNow(*doc, ui);
  doc->UpdateAllViews(nullptr, 0);
  Select(kSentItems);
  View(kSentItems)->selectAll();
  // Taken before the command runs: the query follows this order, so order[0] is the message in
  // progress when the cancel comes.
  const std::vector<CObject*> order = View(kSentItems)->SelectedRecords();
  ASSERT_EQ(order.size(), 2u);
  // No reply keeps the command waiting, which gives the hook time to cancel.
  sim.ScriptFault(peer::kOpStatus, peer::SimpleFault(peer::FaultKind::Silence));
  ui.withWindow = true;
  auto statusRequests = [&] {
    int n = 0;
    for (const auto& r : sim.Requests()) n += r.apdu && r.apdu->op == peer::kOpStatus;
    return n;
  };
  bool cancelled = false;
  clientengine::PumpHook pump([&] {
    // Cancels once, and only after the first status request reached the simulator, so the cancel
    // hits a running query and not the start of the command.
    if (!cancelled && statusRequests() > 0) {
      cancelled = true;
      ui.callback.Cancel();
    }
  });
  ASSERT_TRUE(Run(cmd::MessageStatus));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(statusRequests(), 1);
  EXPECT_FALSE(static_cast<COutMessage*>(order[0])->GetStatusText().isEmpty());
  EXPECT_TRUE(static_cast<COutMessage*>(order[1])->GetStatusText().isEmpty());
  EXPECT_TRUE(ui.Only("box").empty());
}

TEST_F(EngineViewsTest, SendNowFromTheOutBoxEditorSendsOnlyThatPage) {
  AddPage(doc->GetOutBox(), "stays", kServiceTime);
  AddPage(doc->GetOutBox(), "goes", kServiceTime + 1);
  doc->UpdateAllViews(nullptr, 0);
  Select(kOutBox);
  FolderListView* v = View(kOutBox);
  const int row = v->Model()->RowOf(doc->GetOutBox()->At<CObject>(1));
  // IDYES is the editor's answer for Send Now, IDOK the one for putting the page in the OutBox.
  viewSeams.composeAnswer = IDYES;
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->Model()->index(row, 0)).center());
  const auto sent = sim.SentPages();
  // "stays" was waiting too, so a command that sent the whole OutBox would give two pages.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bodies.at(0).Text(), "goes");
  EXPECT_EQ(ListTexts(doc->GetOutBox()), (Texts{"stays"}));
  EXPECT_EQ(ListTexts(doc->GetSentItems()), (Texts{"goes"}));
}

}  // namespace
