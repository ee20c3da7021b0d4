// The four folder views in the real window, offscreen: sorting, stored
// settings, selection, the local commands, the dialogs they open, and printing,
// copy and paste.
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>

#include "data/addressbook.h"
#include "data/profile.h"
#include "framework/commandids.h"
#include "ui/inboxview.h"
#include "ui/messagestatusdlg.h"
#include "ui/messageviewdlg.h"
#include "views_fixture.h"

namespace {

using Texts = std::vector<std::string>;

TEST_F(ViewsTest, HeaderClicksToggleTheSameColumnAndSortAnotherAscendingKeepingTheSelection) {
  Start();
  AddReceived(doc->GetInBox(), "beta", 2000);
  AddReceived(doc->GetInBox(), "Alpha", 1000);
  AddReceived(doc->GetInBox(), "gamma", 3000);
  doc->UpdateAllViews(nullptr, 0);
  Select(kInBox);
  EXPECT_EQ(Column(kInBox), (Texts{"Alpha", "beta", "gamma"}));  // by time, the default
  SelectRows(kInBox, {"beta"});
  struct Step {
    int column;
    Texts rows;
  };
  // A new column starts ascending and a repeated click turns it round. The last step must be
  // ascending again: neither the descending order just used for column 3 nor a toggle of column
  // 0's earlier state may carry over.
  const Step steps[] = {{0, {"Alpha", "beta", "gamma"}}, {0, {"gamma", "beta", "Alpha"}},
                        {0, {"Alpha", "beta", "gamma"}}, {3, {"Alpha", "beta", "gamma"}},
                        {3, {"gamma", "beta", "Alpha"}}, {0, {"Alpha", "beta", "gamma"}}};
  for (const Step& s : steps) {
    ClickHeader(kInBox, s.column);
    EXPECT_EQ(Column(kInBox), s.rows) << s.column;
    ASSERT_EQ(View(kInBox)->SelectedRecords().size(), 1u);
    EXPECT_EQ(static_cast<CInMessage*>(View(kInBox)->SelectedRecords()[0])->GetText(), "beta");
  }
}

TEST_F(ViewsTest, WidthsAndOrderSurviveARestartUnderTheirKeys) {
  Start();
  Select(kSentItems);
  ClickHeader(kSentItems, 2);
  ClickHeader(kSentItems, 2);
  View(kSentItems)->header()->resizeSection(0, 222);
  View(kInBox)->header()->resizeSection(2, 77);
  // The settings are read only after the frame and its views are gone, which is when a restart
  // would find them. The store and the router stay alive for the next frame.
  frame.reset();
  Profile& p = AppProfile();
  // The default of -1 tells a missing key from a stored value.
  EXPECT_EQ(p.GetInt("Sent Items", "Text Column Width", -1), 222);
  EXPECT_EQ(p.GetInt("Sent Items", "Sort Column", -1), 2);
  EXPECT_EQ(p.GetInt("Sent Items", "Sort Descending", -1), 1);
  EXPECT_EQ(p.GetInt("InBox", "Sender ID Column Width", -1), 77);
  EXPECT_EQ(p.GetInt("InBox", "Sort Column", -1), 3);
  // An untouched width: the text "Invalid login" in the application font plus 12 pixels, computed
  // here because the font varies by machine.
  EXPECT_EQ(p.GetInt("OutBox Items", "Error Column Width", -1),
            QFontMetrics(QApplication::font()).horizontalAdvance("Invalid login") + 12);
  // Written after the old frame is gone and before the new one reads it. A negative width must
  // come back as 0, as the last line expects.
  p.WriteInt("Deleted Items", "Time Column Width", -3);
  frame = std::make_unique<CMainFrame>(*doc, *docTemplate, *router);
  Views()->SetSeams(&viewSeams, &ui);
  doc->InitialUpdateAllViews();
  EXPECT_EQ(View(kSentItems)->header()->sectionSize(0), 222);
  EXPECT_EQ(View(kSentItems)->Model()->SortColumn(), 2);
  EXPECT_TRUE(View(kSentItems)->Model()->SortDescending());
  EXPECT_EQ(View(kInBox)->header()->sectionSize(2), 77);
  EXPECT_EQ(View(kDeletedItems)->header()->sectionSize(1), 0);
}

TEST_F(ViewsTest, AStaleSortColumnKeepsTheListOrder) {
  // Must come before Start, which is where the views pick up their stored sort column.
  AppProfile().WriteInt("Deleted Items", "Sort Column", 2);
  Start();
  AddPage(doc->GetDeletedItems(), "b", 3000);
  AddReceived(doc->GetDeletedItems(), "a", 1000);
  AddPage(doc->GetDeletedItems(), "c", 2000);
  doc->UpdateAllViews(nullptr, 0);
  // By time the rows would be a, c, b and by text a, b, c, so this order can only be the list's
  // own.
  EXPECT_EQ(Column(kDeletedItems), (Texts{"b", "a", "c"}));
}

TEST_F(ViewsTest, ALocaleChangeRefillsTheInBox) {
  Start();
  AddReceived(doc->GetInBox(), "before", 1000);
  doc->UpdateAllViews(nullptr, 0);
  // Not followed by UpdateAllViews, so the view does not show it until something refills it.
  AddReceived(doc->GetInBox(), "after", 2000);
  QEvent change(QEvent::LocaleChange);
  // Another view's event must not refill the InBox. sendEvent delivers at once, so the result can
  // be read on the next line.
  QApplication::sendEvent(View(kOutBox), &change);
  EXPECT_EQ(Column(kInBox), (Texts{"before"}));
  QApplication::sendEvent(View(kInBox), &change);
  EXPECT_EQ(Column(kInBox), (Texts{"before", "after"}));
}

TEST_F(ViewsTest, KeysMoveExtendAndSelectAllAndDelIsTheViewsDelete) {
  Start();
  for (const char* t : {"a", "b", "c"}) AddPage(doc->GetOutBox(), t, 1000);
  doc->UpdateAllViews(nullptr, 0);
  Select(kOutBox);
  frame->activateWindow();
  FolderListView* v = View(kOutBox);
  v->setFocus();
  // Row 0 becomes current; Down moves to row 1, Shift+Down extends to row 2, which makes two
  // records, and Ctrl+A takes all three.
  v->setCurrentIndex(v->Model()->index(0, 0));
  QTest::keyClick(v, Qt::Key_Down);
  EXPECT_EQ(v->currentIndex().row(), 1);
  QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(v->SelectedRecords().size(), 2u);
  QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(v->SelectedRecords().size(), 3u);
  // The selection changed with no idle time in between, so the enabling is refreshed by hand; the
  // Del key works through the Delete command, which needs an enabled action.
  router->UpdateAll();
  QTest::keyClick(v, Qt::Key_Delete);
  EXPECT_EQ(doc->GetOutBox()->GetCount(), 0u);
  EXPECT_EQ(doc->GetDeletedItems()->GetCount(), 3u);
}

TEST_F(ViewsTest, ShownSelectedRecordsAreSelectedOnceAndLaterRefillsKeepTheUsersChoice) {
  Start();
  COutMessage* sent = AddPage(doc->GetSentItems(), "just sent", 2000);
  AddPage(doc->GetSentItems(), "older", 1000);
  // Marks the record to be shown selected by the next refill. The mark must work once: after the
  // user picks "older", Refresh may not bring it back.
  sent->SetFlags(CVorData::kFlagSelected);
  doc->UpdateAllViews(nullptr, 0);
  Select(kSentItems);
  ASSERT_EQ(View(kSentItems)->SelectedRecords(), (std::vector<CObject*>{sent}));
  SelectRows(kSentItems, {"older"});
  ASSERT_TRUE(Run(cmd::Refresh));
  ASSERT_EQ(View(kSentItems)->SelectedRecords().size(), 1u);
  EXPECT_EQ(static_cast<COutMessage*>(View(kSentItems)->SelectedRecords()[0])->GetText(), "older");
}

TEST_F(ViewsTest, InBoxLocalDeleteMovesRowsHighestIndexFirstAndCancelChangesNothing) {
  Start();
  for (auto [t, time] : {std::pair{"one", 1000}, {"two", 2000}, {"three", 3000}}) AddReceived(doc->GetInBox(), t, time);
  doc->UpdateAllViews(nullptr, 0);
  Select(kInBox);
  // Zero is a menu closed without a choice, the other the Cancel item; both must leave the lists
  // alone.
  for (int answer : {0, int{CInBoxView::kDeleteCancel}}) {
    SelectRows(kInBox, {"one", "three"});
    viewSeams.menuAnswer = answer;
    ASSERT_TRUE(Run(cmd::Delete));
    EXPECT_EQ(doc->GetInBox()->GetCount(), 3u);
    EXPECT_TRUE(doc->GetDeletedItems()->IsEmpty());
  }
  ASSERT_EQ(viewSeams.menus.size(), 2u);
  std::vector<std::string> items;
  for (const auto& i : viewSeams.menus[0]) items.push_back(std::to_string(i.id) + " " + i.text.toStdString());
  EXPECT_EQ(items, (Texts{"32796 Delete from &Mailbox", "32797 Delete from &Local File", "32798 Delete from &Both",
                          "32799 &Cancel"}));
  viewSeams.menuAnswer = CInBoxView::kDeleteLocal;
  ASSERT_TRUE(Run(cmd::Delete));
  EXPECT_EQ(ListTexts(doc->GetInBox()), (Texts{"two"}));
  // The chosen records sit at list indices 0 and 2. Taking index 2 first keeps index 0 valid, so
  // "three" reaches Deleted Items before "one".
  EXPECT_EQ(ListTexts(doc->GetDeletedItems()), (Texts{"three", "one"}));
  EXPECT_EQ(ui.Only("show"), Texts{});  // no engine, no progress window
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(ViewsTest, ReplyBuildsThePageFromTheChosenResponse) {
  Start();
  CInMessage* plain = AddReceived(doc->GetInBox(), "plain", 1000, "5553333", "ID-1");
  CInMessage* asks = AddReceived(doc->GetInBox(), "asks", 2000, "5554444", "ID-2");
  asks->GetResponses()->Add("Yes");
  asks->GetResponses()->Add("No");
  AddReceived(doc->GetInBox(), "anonymous", 3000, "");
  doc->UpdateAllViews(nullptr, 0);
  Select(kInBox);
  SelectRows(kInBox, {"anonymous"});
  EXPECT_FALSE(Enabled(cmd::Reply));
  // The cases share one store: outBox is the running total after the case, while sent counts just
  // this case's engine starts. A text of "-" means that no compose dialog may open.
  struct Case {
    QString row;
    int menuAnswer, composeAnswer;
    std::string text;
    size_t outBox;
    size_t sent;
  };
  // Menu ids start at 1 with "Custom Reply", so for "asks" 2 is "Yes" and 3 is "No". Id 1 opens
  // the dialog with an empty text. After Send Now the page still counts in the OutBox, because the
  // engine command fails here.
  const Case cases[] = {
      {"plain", 0, IDOK, "", 1, 0},    // no responses: compose at once
      {"asks", 3, IDYES, "No", 2, 1},  // a response, then Send Now
      {"asks", 1, IDCANCEL, "", 2, 0},
      {"asks", 0, IDOK, "-", 2, 0},  // menu dismissed: no compose
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.toStdString());
    SelectRows(kInBox, {c.row});
    EXPECT_TRUE(Enabled(cmd::Reply));
    viewSeams.menuAnswer = c.menuAnswer;
    viewSeams.composeAnswer = c.composeAnswer;
    viewSeams.composedTexts.clear();
    const size_t menusBefore = viewSeams.menus.size();
    ui.calls.clear();
    // Refers to the current case, so it is set anew in each round. It runs inside Run, before the
    // page is kept or dropped.
    viewSeams.onCompose = [&](COutMessage& page) {
      ASSERT_EQ(page.GetRecipients()->GetCount(), 1u);
      const auto* r = page.GetRecipients()->At<CAddress>(0);
      const CInMessage* from = c.row == "plain" ? plain : asks;
      EXPECT_EQ(r->GetAddress(), from->GetSender()->GetAddress());
      EXPECT_EQ(page.GetMsgID(), from->GetMsgID());
    };
    ASSERT_TRUE(Run(cmd::Reply));
    EXPECT_EQ(viewSeams.menus.size() - menusBefore, c.row == "plain" ? 0u : 1u);
    EXPECT_EQ(viewSeams.composedTexts, c.text == "-" ? Texts{} : Texts{c.text});
    EXPECT_EQ(doc->GetOutBox()->GetCount(), c.outBox);
    // Send Now runs the engine command (with no engine here it fails, after
    // starting).
    EXPECT_EQ(ui.Only("busy 1").size(), c.sent);
  }
  ASSERT_EQ(viewSeams.menus[0].size(), 3u);
  EXPECT_EQ(viewSeams.menus[0][0].text, "Custom Reply");
  EXPECT_EQ(viewSeams.menus[0][2].id, 3);
}

TEST_F(ViewsTest, DoubleClicksOpenTheRightWindowOrNothing) {
  Start();
  CInMessage* got = AddReceived(doc->GetInBox(), "got", 1000);
  AddPage(doc->GetDeletedItems(), "gone page", 2000);
  AddReceived(doc->GetDeletedItems(), "gone message", 1000);
  AddPage(doc->GetSentItems(), "s1", 1000);
  AddPage(doc->GetSentItems(), "s2", 2000);
  doc->UpdateAllViews(nullptr, 0);
  auto dclick = [&](int folder, int row) {
    Select(folder);
    FolderListView* v = View(folder);
    // A negative row aims 3 pixels above the bottom of the view, below its few rows, where a click
    // hits no record.
    const QPoint at =
        row < 0 ? QPoint(5, v->viewport()->height() - 3) : v->visualRect(v->Model()->index(row, 0)).center();
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
  };
  dclick(kInBox, 0);
  // The recording seam opens no real window, and the view itself does not clear the new mark.
  EXPECT_TRUE(got->IsNew());
  dclick(kInBox, -1);
  // Rows follow time, not the order of adding: row 0 is the message of time 1000 and row 1 the
  // page of time 2000.
  dclick(kDeletedItems, 0);
  dclick(kDeletedItems, 1);
  SelectRows(kSentItems, {"s1", "s2"});
  dclick(kSentItems, 0);
  EXPECT_EQ(viewSeams.beeps, 1);
  SelectRows(kSentItems, {"s2"});
  dclick(kSentItems, -1);  // the selection counts, not the row hit
  EXPECT_EQ(viewSeams.opened, (Texts{"in got", "in gone message", "out gone page", "status s2"}));
}

TEST_F(ViewsTest, OutBoxEditPutClearsTheErrorCancelKeepsAllSendNowAndDeleteNeedRowsAndSelection) {
  Start();
  Select(kOutBox);
  EXPECT_FALSE(Enabled(cmd::SendNow));
  COutMessage* page = AddPage(doc->GetOutBox(), "waiting", 1000);
  page->SetStatusText("Invalid login");
  doc->UpdateAllViews(nullptr, 0);
  // Send Now needs just a page in the folder, while Delete and Copy below need a selection, and
  // none has been made.
  EXPECT_TRUE(Enabled(cmd::SendNow));
  EXPECT_FALSE(Enabled(cmd::Delete));
  EXPECT_FALSE(Enabled(cmd::Copy));
  FolderListView* v = View(kOutBox);
  const QPoint row = v->visualRect(v->Model()->index(0, 0)).center();
  // The dialog works on a copy. On cancel the edit is dropped, and text, error and time stay as
  // they were; on OK the edit is taken over, the error cleared and the page dated anew.
  viewSeams.onCompose = [](COutMessage& copy) { copy.SetText("edited"); };
  viewSeams.composeAnswer = IDCANCEL;
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, row);
  EXPECT_EQ(page->GetText(), "waiting");
  EXPECT_EQ(page->GetStatusText(), "Invalid login");
  EXPECT_EQ(page->GetTime(), 1000);
  EXPECT_EQ(Column(kOutBox, 1), (Texts{"Invalid login"}));
  viewSeams.composeAnswer = IDOK;
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, row);
  EXPECT_EQ(page->GetText(), "edited");
  EXPECT_TRUE(page->GetStatusText().isEmpty());
  EXPECT_GT(page->GetTime(), 1000);
  EXPECT_EQ(v->Model()->index(0, 0).data(FolderModel::ImageRole).toInt(), 0);
  EXPECT_EQ(Column(kOutBox, 1), (Texts{""}));
  // Only the count is compared, because the recorded pointers are no longer valid after the dialog
  // returned.
  const size_t composed = viewSeams.composed.size();
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(5, v->viewport()->height() - 3));
  EXPECT_EQ(viewSeams.composed.size(), composed);
}

TEST_F(ViewsTest, DeletedItemsAsksWithTheCountAndDestroysOnlyTheChosenOnYes) {
  Start();
  for (auto [t, time] : {std::pair{"a", 1000}, {"b", 2000}, {"c", 3000}, {"d", 4000}})
    AddPage(doc->GetDeletedItems(), t, time);
  doc->UpdateAllViews(nullptr, 0);
  Select(kDeletedItems);
  // Three of four rows with a gap at "c", so the box has to count the selection and the delete has
  // to spare a row in the middle.
  SelectRows(kDeletedItems, {"a", "b", "d"});
  boxAnswer = IDNO;
  ASSERT_TRUE(Run(cmd::Delete));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Delete 3 item(s)?");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(doc->GetDeletedItems()->GetCount(), 4u);
  SelectRows(kDeletedItems, {"a", "b", "d"});
  boxAnswer = IDYES;
  ASSERT_TRUE(Run(cmd::Delete));
  EXPECT_EQ(ListTexts(doc->GetDeletedItems()), (Texts{"c"}));
}

TEST_F(ViewsTest, CopyInDeletedItemsStopsAtAReceivedMessageAndPasteTakesPagesIntoTheOutBox) {
  Start();
  AddPage(doc->GetDeletedItems(), "page", 2000);
  AddReceived(doc->GetDeletedItems(), "got", 1000);
  doc->UpdateAllViews(nullptr, 0);
  Select(kDeletedItems);
  EXPECT_TRUE(Enabled(cmd::Copy));  // nothing selected
  SelectRows(kDeletedItems, {"page", "got"});
  EXPECT_FALSE(Enabled(cmd::Copy));
  SelectRows(kDeletedItems, {"page"});
  ASSERT_TRUE(Run(cmd::Copy));
  ASSERT_NE(QApplication::clipboard()->mimeData(), nullptr);
  Select(kOutBox);
  EXPECT_TRUE(Enabled(cmd::Paste));
  ASSERT_TRUE(Run(cmd::Paste));
  EXPECT_EQ(ListTexts(doc->GetOutBox()), (Texts{"page"}));
  // No UpdateAllViews comes before this, so Paste has to refresh the view itself.
  EXPECT_EQ(Column(kOutBox), (Texts{"page"}));
}

TEST_F(ViewsTest, PrintTakesTheSelectionOrTheWholeFolderAndNothingOnCancel) {
  Start();
  AddReceived(doc->GetInBox(), "first message", 1000);
  AddReceived(doc->GetInBox(), "second message", 2000);
  doc->UpdateAllViews(nullptr, 0);
  Select(kInBox);
  viewSeams.printCancel = true;
  ASSERT_TRUE(Run(cmd::Print));
  EXPECT_FALSE(QFile::exists(viewSeams.pdfPath));
  viewSeams.printCancel = false;
  viewSeams.printSelection = true;
  SelectRows(kInBox, {"second message"});
  ASSERT_TRUE(Run(cmd::Print));
  // The yardstick for the next print, which writes the same file: the whole folder holds one more
  // message and must come out larger.
  const qint64 one = QFileInfo(viewSeams.pdfPath).size();
  EXPECT_GT(one, 0);
  // The row is still selected, yet the answer AllPages must print the whole folder.
  viewSeams.printSelection = false;
  ASSERT_TRUE(Run(cmd::Print));
  EXPECT_EQ(viewSeams.printersAsked, 3);
  EXPECT_GT(QFileInfo(viewSeams.pdfPath).size(), one);
}

struct EventRow {
  int type;
  const char* pin;
  const char* reply;
};

TEST(MessageStatusDlgTest, GroupsRunsOfOneRecipientAndShowsTheReplyOfTheSelectedLine) {
  COutMessage page;
  page.SetText("Lunch?");
  // Runs, not recipients, make the branches: the pins ending in 1, 2, 2, 2, 1 give branches with
  // 1, 3 and 1 lines. The last event of 5550001 does not rejoin its first branch.
  for (const EventRow& r : {EventRow{1, "5550001", ""}, EventRow{1, "5550002", ""}, EventRow{2, "5550002", ""},
                            EventRow{4, "5550002", "Sure"}, EventRow{9, "5550001", ""}}) {
    auto e = std::make_unique<CEvent1>();
    e->SetType(r.type);
    e->GetRecipient()->SetAddress(r.pin);
    e->SetReply(r.reply);
    e->SetTime(1000);
    page.GetEvents()->AddTail(std::move(e));
  }
  CMessageStatusDlg dlg(nullptr, page);
  QTreeWidget* tree = dlg.StatusTree();
  // Taken from an event, so the expectations hold whatever the format and time zone.
  const QString t = page.GetEvents()->At<CEvent1>(0)->GetTimeText();
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  struct Branch {
    QString head;
    int children;
  };
  const Branch branches[] = {
      {"Submitted to 5550001 at " + t + ".", 1}, {"Submitted to 5550002 at " + t + ".", 3}, {"", 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tree->topLevelItem(i)->text(0), branches[i].head) << i;
    EXPECT_EQ(tree->topLevelItem(i)->childCount(), branches[i].children) << i;
    EXPECT_EQ(tree->topLevelItem(i)->child(0)->text(0), branches[i].head) << i;
  }
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
  EXPECT_EQ(dlg.MessageEdit()->toPlainText(), "Lunch?");
  QTreeWidgetItem* replied = tree->topLevelItem(1)->child(2);
  EXPECT_EQ(replied->text(0), "5550002 replied \"Sure\" at " + t + ".");
  tree->setCurrentItem(replied);
  EXPECT_EQ(dlg.ReplyEdit()->toPlainText(), "Sure");
  tree->setCurrentItem(tree->topLevelItem(1)->child(1));
  EXPECT_EQ(dlg.ReplyEdit()->toPlainText(), "");
  EXPECT_TRUE(dlg.ReplyEdit()->isReadOnly());
  dlg.show();
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
}

TEST(InBoxMergeTest, NewestFirstWithTheSameIdRefreshedInPlace) {
  auto make = [](const char* id, int64_t time, const char* text = "") {
    auto m = std::make_unique<CInMessage>();
    m->SetMsgID(id);
    m->SetTime(time);
    m->SetText(text);
    return m;
  };
  // Old records carry their ID as text and the incoming one carries "n", so "n" in after marks
  // where it landed.
  struct Case {
    std::vector<std::pair<const char*, int64_t>> before;
    const char* id;
    int64_t time;
    std::vector<std::string> after;
  };
  // The search runs from the head and stops at the first older record or the same ID. For ("b",
  // 35) it stops at "a", since 30 is less than 35, so "b" stays as a second record with that ID.
  // For ("a", 5) the ID matches first, and the record keeps its place though "b" is newer.
  const Case cases[] = {
      {{}, "n", 5, {"n"}},
      {{{"a", 30}, {"b", 20}}, "n", 10, {"a", "b", "n"}},  // older than all: last
      {{{"a", 30}, {"b", 20}}, "n", 25, {"a", "n", "b"}},  // before the first older one
      {{{"a", 30}, {"b", 20}}, "b", 35, {"n", "a", "b"}},  // same ID after the insertion point: not seen
      {{{"a", 30}, {"b", 20}}, "a", 5, {"n", "b"}},        // same ID: refreshed in place
  };
  for (const Case& c : cases) {
    CObList list;
    for (auto [id, time] : c.before) {
      auto m = make(id, time, id);
      // Starts the old records as not new and selected, so a refresh in place shows that both
      // marks are reset.
      m->SetNew(false);
      m->SetFlags(CVorData::kFlagSelected);
      list.AddTail(std::move(m));
    }
    CInMessage* put = MergeIntoInBox(list, make(c.id, c.time, "n"));
    std::vector<std::string> texts;
    for (const auto& ob : list) texts.push_back(static_cast<CInMessage*>(ob.get())->GetText().toStdString());
    EXPECT_EQ(texts, c.after) << c.id << " " << c.time;
    EXPECT_TRUE(put->IsNew());
    EXPECT_EQ(put->GetFlags(), 0u);
  }
}

}  // namespace

namespace {

// The program's own seams: a double click opens the real window of the record's kind.
class RealWindowsTest : public ShellTest {};

TEST_F(RealWindowsTest, DoubleClicksOpenTheProgramsMessageWindows) {
  Start();
  CObList* deleted = doc->GetDeletedItems();
  auto page = std::make_unique<COutMessage>();
  page->SetText("a page");
  page->SetTime(2000);
  deleted->AddTail(std::move(page));
  auto got = std::make_unique<CInMessage>();
  got->SetText("a message");
  got->SetTime(1000);
  deleted->AddTail(std::move(got));
  auto sent = std::make_unique<COutMessage>();
  sent->SetText("sent page");
  doc->GetSentItems()->AddTail(std::move(sent));
  doc->UpdateAllViews(nullptr, 0);
  CViewFrame* views = frame->TopMost()->ViewFrame();
  struct Case {
    int folder;
    int row;
    const char* window;
    const char* text;
  };
  const Case cases[] = {{kDeletedItems, 0, "CInMessageDlg", "a message"},
                        {kDeletedItems, 1, "COutMessageDlg", "a page"},
                        {kSentItems, 0, "CMessageStatusDlg", "sent page"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    frame->TopMost()->OutLine()->Tree()->setCurrentItem(frame->TopMost()->OutLine()->ItemOf(c.folder));
    FolderListView* v = views->FolderView(c.folder);
    v->setCurrentIndex(v->Model()->index(c.row, 0));
    QString opened, text;
    // Armed before the double click, because the modal window runs its own event loop inside that
    // call. The timer fires in that loop, reads the window and closes it, and only then does
    // mouseDClick return.
    AnswerNextModal([&](QWidget* modal) {
      opened = QString::fromLatin1(modal->metaObject()->className());
      // The windows keep their text in different places: one in an edit named "id1004", others in
      // the editor of MessageViewDlg.
      if (auto* edit = modal->findChild<QPlainTextEdit*>("id1004")) text = edit->toPlainText();
      if (auto* view = qobject_cast<MessageViewDlg*>(modal)) text = view->TextEdit()->toPlainText();
      modal->close();
    });
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->Model()->index(c.row, 0)).center());
    EXPECT_EQ(opened.toStdString(), c.window);
    EXPECT_EQ(text.toStdString(), c.text);
  }
}

}  // namespace
