// New Page and Tools > Send Now on the real frame, with the real engine and the simulated service on
// 127.0.0.1: what the service gets, where the pages end, and what the frame refuses while a send runs.
#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include "data/address.h"
#include "data/profile.h"
#include "framework/commandids.h"
#include "pagesim.h"
#include "ui/addressedit.h"
#include "ui/composedlg.h"
#include "ui/folderindex.h"
#include "ui/folderlistview.h"
#include "ui/outlineview.h"
#include "ui/topmostview.h"
#include "ui/viewframe.h"
#include "ui/widgetengineui.h"
#include "ui/widgetseams.h"
#include "uitest.h"
#include "zelmodule.h"

namespace {

// Sends pages from a real frame to a simulated page service on the same machine, then compares
// what the service received with where the pages lie in the store. The fixture writes the
// connection settings to the profile first, then builds router, document, template and frame in
// that order, because each is given the earlier ones. A send runs to its end inside the call that
// starts it, so results are checked straight after. Code that must act during that call, to fill a
// dialog or probe the router, has to be installed beforehand.
constexpr const char* kSubscriberPin = "5551234";

class SendNowFrameTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    engine = LoadLibrary(ENGINE_DIR "/kelmin32.so");
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(reinterpret_cast<DllRegisterServerFn>(GetProcAddress(engine, "DllRegisterServer"))(), S_OK);
    // PIN and code must match what goes into the profile below, where the code is "SecurityCode".
    sim.AddSubscriber(kSubscriberPin, "1234");
    sim.SetNextConfirmation(4711);
    Profile& p = AppProfile();
    p.WriteString(kSectionSubscriber, kEntryPin, kSubscriberPin);
    p.WriteString(kSectionSubscriber, "SecurityCode", "1234");
    p.WriteString(kSectionSubscriber, "SenderID", "Ann");
    p.WriteInt("Communication", "Type", 4);
    p.WriteString("Communication", "IP Host", "127.0.0.1");
    // The simulator has to be listening before its port is known, so starting it supplies the
    // value stored here.
    p.WriteInt("Communication", "IP Port", sim.StartTcp());
    router = std::make_unique<CommandRouter>();
    doc = std::make_unique<StoreDocument>(*router, seams);
    docTemplate = std::make_unique<DocTemplate>(*doc);
    frame = std::make_unique<CMainFrame>(*doc, *docTemplate, *router);
    seams.SetOwner(frame.get());
    seams.SetRouter(router.get());
    // The callback passes the engine's busy state to the document; CommandsRefusedWhileASendRuns
    // depends on it.
    seams.SetEngine(doc.get(), std::make_unique<WidgetEngineUi>(frame.get(), [this](bool busy) { doc->SetBusy(busy); }));
    ASSERT_TRUE(docTemplate->OpenStartupDocument(QString()));
    frame->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The engine and its callback hold on to the frame and the document, so they go first, while
    // both still exist. The rest follows in reverse order of construction, and the library is
    // unloaded last.
    seams.SetEngine(nullptr, nullptr);
    frame.reset();
    docTemplate.reset();
    doc.reset();
    router.reset();
    sim.Stop();
    // TearDown also runs when an assertion ends SetUp early, so the handle may still be null.
    if (engine) FreeLibrary(engine);
    UiTest::TearDown();
  }
  std::vector<std::string> ServiceTexts() const {
    std::vector<std::string> out;
    // A page without a body gives an empty string, which keeps the result at one entry per page.
    for (const auto& p : sim.SentPages()) out.push_back(p.bodies.empty() ? "" : p.bodies[0].Text());
    return out;
  }
  void AddPage(const QString& text, const QString& pin) {
    auto page = std::make_unique<COutMessage>();
    page->SetText(text);
    page->GetRecipients()->AddTail(std::make_unique<CAddress>(1, pin));
    doc->GetOutBox()->AddTail(std::move(page));
    // The page is put straight into the store, so the views have to be told about it.
    doc->UpdateAllViews(nullptr, 0);
  }

  HMODULE engine = nullptr;
  peer::PageSim sim;
  WidgetSeams seams;
  std::unique_ptr<CommandRouter> router;
  std::unique_ptr<StoreDocument> doc;
  std::unique_ptr<DocTemplate> docTemplate;
  std::unique_ptr<CMainFrame> frame;
};

// New Page, a PIN and Enter, the text, Alt+S: the page goes out at once and heads Sent Items.
TEST_F(SendNowFrameTest, NewPageSentAtOnceByKeyboard) {
  bool composed = false;
  // The dialog is modal and blocks inside trigger(), so its answer is set up first. Any other
  // modal window is closed, which leaves composed false and fails the test instead of hanging it.
  AnswerNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<CComposeDlg*>(modal);
    if (!dialog) {
      modal->close();
      return;
    }
    composed = true;
    QTest::keyClicks(dialog->AddressEntry(), "5550001");
    QTest::keyClick(dialog->AddressEntry(), Qt::Key_Return);
    auto* text = dialog->findChild<QPlainTextEdit*>("id1004");
    text->setFocus();
    QTest::keyClicks(text, "hello");
    QTest::keyClick(text, Qt::Key_S, Qt::AltModifier);
  });
  router->UpdateAll();
  router->Action(cmd::NewPage)->trigger();  // Compose > New Page
  EXPECT_TRUE(composed);
  // The sender's name is added for the service only: "hello Ann" arrives, while the stored page
  // keeps "hello".
  ASSERT_EQ(ServiceTexts(), std::vector<std::string>{"hello Ann"});
  ASSERT_EQ(sim.SentPages()[0].recipients.size(), 1u);
  EXPECT_TRUE(doc->GetOutBox()->IsEmpty());
  ASSERT_EQ(doc->GetSentItems()->GetCount(), 1u);
  const auto* sent = doc->GetSentItems()->At<COutMessage>(0);
  EXPECT_EQ(sent->GetNumber(), 4711);
  EXPECT_EQ(sent->GetText(), "hello");
  EXPECT_EQ(sent->GetRecipients()->At<CAddress>(0)->GetAddress(), "5550001");
  EXPECT_FALSE(router->IsBusy());
  EXPECT_TRUE(boxes.empty());
}

// Pages leave in OutBox order and each goes to the head of Sent Items, so "second" ends at index 0
// and "first" at index 1. "first" was confirmed first and therefore carries 4711.
TEST_F(SendNowFrameTest, ToolsSendNowSendsTheOutBox) {
  AddPage("first", "5550001");
  AddPage("second", "5550002");
  COutLineView* tree = frame->TopMost()->OutLine();
  tree->Tree()->setCurrentItem(tree->ItemOf(kOutBox));
  router->UpdateAll();
  QAction* sendNow = router->Action(cmd::SendNow);
  ASSERT_TRUE(sendNow->isEnabled());
  sendNow->trigger();
  EXPECT_EQ(ServiceTexts(), (std::vector<std::string>{"first Ann", "second Ann"}));
  EXPECT_TRUE(doc->GetOutBox()->IsEmpty());
  ASSERT_EQ(doc->GetSentItems()->GetCount(), 2u);
  EXPECT_EQ(doc->GetSentItems()->At<COutMessage>(0)->GetText(), "second");
  EXPECT_EQ(doc->GetSentItems()->At<COutMessage>(1)->GetNumber(), 4711);
  EXPECT_FALSE(sendNow->isEnabled());  // nothing left to send
}

// While the engine works, its waits run the program's events: the commands that would change the store or
// start another engine command are refused then, and redrawing (F5) stays live.
TEST_F(SendNowFrameTest, CommandsRefusedWhileASendRuns) {
  AddPage("first", "5550001");
  COutLineView* tree = frame->TopMost()->OutLine();
  tree->Tree()->setCurrentItem(tree->ItemOf(kOutBox));
  frame->TopMost()->ViewFrame()->FolderView(kOutBox)->selectAll();  // Delete is refused for the busy mark alone
  struct Seen {
    bool del, newPage, sendNow, refresh, routedNewPage;
  };
  std::vector<Seen> seen;
  zel::SetPumpHook([&] {
    // Only the first wait is recorded. The entry is added before events are processed, so a nested
    // call of the hook returns here.
    if (!seen.empty()) return;
    seen.push_back({router->IsEnabled(cmd::Delete), router->IsEnabled(cmd::NewPage), router->IsEnabled(cmd::SendNow),
                    router->IsEnabled(cmd::Refresh), router->Route(cmd::NewPage)});
    QApplication::processEvents();
  });
  router->Route(cmd::SendNow);
  // The hook captures locals by reference and must not outlive them.
  zel::SetPumpHook(nullptr);
  // Exactly one entry proves that the hook ran during the send; without it the checks below would
  // have nothing to read.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].del);
  EXPECT_FALSE(seen[0].newPage);
  EXPECT_FALSE(seen[0].sendNow);
  EXPECT_TRUE(seen[0].refresh);
  EXPECT_FALSE(seen[0].routedNewPage);
  EXPECT_EQ(ServiceTexts(), std::vector<std::string>{"first Ann"});
  EXPECT_EQ(doc->GetSentItems()->GetCount(), 1u);
  // Free again; Delete and Send Now follow the OutBox, now empty.
  EXPECT_TRUE(router->IsEnabled(cmd::NewPage));
  for (int id : {cmd::Delete, cmd::SendNow}) EXPECT_FALSE(router->IsEnabled(id)) << id;
}

}  // namespace
