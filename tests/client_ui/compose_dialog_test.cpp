// The "Compose Page" dialog on real widgets: the length against the recipients' limit, the checks of Put in
// OutBox and Send Now, what goes back into the page, the keyboard, and the address entry inside it.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "compose_fixture.h"
#include "framework/commandids.h"
#include "framework/commandrouter.h"
#include "framework/commandtarget.h"
#include "ui/addresslistbox.h"
#include "ui/composedlg.h"
#include "ui/imagebutton.h"

namespace {

// Runs a function for the Address Book command, as the address-book dialog would change the book.
class AddressBookCommand : public CommandTarget {
 public:
  // May be left empty; the command is then only counted.
  std::function<void()> run;
  int runs = 0;
  // With a pointer in `enabled` the router only asks for the state, and nothing runs or is
  // counted. With null the command is carried out. So `runs` equals the number of times it was
  // carried out, however often the state is asked for.
  bool OnCmdMsg(int id, bool* enabled) override {
    if (id != cmd::AddressBook) return false;
    if (enabled)
      *enabled = true;
    else {
      ++runs;
      if (run) run();
    }
    return true;
  }
};

// Holds one dialog together with the page, router and command target it is given. Controls are
// found by object name, "id" and a number, so renaming one in the dialog breaks these tests. Tests
// that need several pages build their own dialogs beside this one.
class ComposeTest : public BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    router.SetChain([this] { return std::vector<CommandTarget*>{&addressCommand}; });
  }
  // The dialog was given a plain pointer to the book, so it goes first, while the base fixture
  // still has the book.
  void TearDown() override {
    dialog.reset();
    BookTest::TearDown();
  }
  static void AddTo(CObList* list, const BookAddress& a) { list->AddTail(MakeAddress(a)); }
  // Can be called again on the same page: the new dialog is built before the assignment destroys
  // the old one. It is shown without a modal loop, so a test can press keys and read result()
  // afterwards.
  CComposeDlg& Open() {
    dialog = std::make_unique<CComposeDlg>(book.get(), &page, nullptr, &router);
    dialog->show();
    QApplication::processEvents();
    return *dialog;
  }
  template <class T>
  T* Control(const char* id) const {
    // EXPECT, since ASSERT cannot be used in a function that returns a value. A wrong id is
    // reported and null is returned, so the caller's next use of it crashes.
    T* w = dialog->findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QPlainTextEdit* Text() const { return Control<QPlainTextEdit>("id1004"); }
  QPlainTextEdit* Responses() const { return Control<QPlainTextEdit>("id1012"); }
  QCheckBox* ResponsesCheck() const { return Control<QCheckBox>("id1009"); }
  QString LengthLine() const { return Control<QLabel>("id1045")->text(); }
  QPushButton* SendButton() const { return Control<QPushButton>("id1030"); }
  CImageButton* PutButton() const { return Control<CImageButton>("id1"); }
  static QString Line(int limit, int length) {
    return QString::asprintf("Maximum Message Length:  %d     Current Message Length:  %d", limit, length);
  }
  // Offers an address through the entry's own way in.
  void Add(const BookAddress& a, int destination = 0) {
    Control<QComboBox>("id1000")->setCurrentIndex(destination);
    auto address = MakeAddress(a);
    // The pointer is passed by reference: on true the dialog has taken the address and left the
    // caller's pointer null.
    ASSERT_TRUE(dialog->OnAddressAdd(address));
    EXPECT_EQ(address, nullptr);
  }
  // A failed ASSERT leaves only this helper; the calling test goes on with its recipient still
  // there.
  void DeleteRecipient(int row) {
    CAddressListBox* list = dialog->RecipientList();
    ASSERT_TRUE(list->SetCurSel(row));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
  }
  static QStringList Addresses(const CObList* list) {
    QStringList out;
    for (const auto& ob : *list) out << static_cast<const CAddress*>(ob.get())->GetAddress();
    return out;
  }

  COutMessage page;
  CommandRouter router;
  AddressBookCommand addressCommand;
  // Declared last, so it would be destroyed before the page, router and target above even if
  // TearDown had not reset it.
  std::unique_ptr<CComposeDlg> dialog;
};

TEST_F(ComposeTest, StartsWithItsControls) {
  AddTo(page.GetRecipients(), {1, "5550001"});
  page.SetText("hello");
  Open();
  EXPECT_EQ(dialog->windowTitle(), "Compose Page");
  const QStringList destinations = {Control<QComboBox>("id1000")->itemText(0), Control<QComboBox>("id1000")->itemText(1)};
  EXPECT_EQ(destinations, (QStringList{"To:", "Reply:"}));
  EXPECT_TRUE(SendButton()->isDefault());
  EXPECT_EQ(SendButton()->text(), "&Send Now");
  EXPECT_EQ(PutButton()->text(), "&Put in OutBox");
  EXPECT_EQ(Control<CImageButton>("id32787")->text(), "&Address");
  EXPECT_EQ(Control<QPushButton>("id2")->text(), "&Cancel");
  EXPECT_EQ(ResponsesCheck()->text(), "Custom &Responses");
  EXPECT_FALSE(Responses()->isEnabled());
  auto* priority = Control<QComboBox>("id1013");
  // Hidden and disabled, the box still shows the priority of the page it was loaded from: "Normal"
  // for this new page, "Urgent" in the test that sets 0x14.
  EXPECT_FALSE(priority->isVisible());
  EXPECT_FALSE(priority->isEnabled());
  EXPECT_EQ(priority->currentText(), "Normal");
  EXPECT_EQ(QApplication::focusWidget(), Text());  // there are recipients
  EXPECT_EQ(LengthLine(), Line(500, 5));
  dialog->grab().save("/tmp/shots/compose.png");

  // Without recipients the focus starts in the address entry.
  COutMessage empty;
  // The second page has no recipients, and neither a parent nor a router is needed to open a
  // dialog on it.
  CComposeDlg other(book.get(), &empty);
  other.show();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), other.AddressEntry());
}

// The count is not the plain text size. A sender ID adds its length and one more: "ABCDE" and
// "hello" make 5 + 1 + 5 = 11. Every break counts 2 whether it was loaded as LF or CR LF, so
// "a\nb" is 1 + 2 + 1 = 4. Ticked responses are added by the same rule: "Yes\nNo" is 3 + 2 + 2 =
// 7, and with "hi" the line shows 9.
TEST_F(ComposeTest, CountedLength) {
  struct Case {
    const char* name;
    const char* senderId;  // null: no setting
    const char* text;
    const char* responses;  // null: the box stays unticked
    int length;
  } cases[] = {
      {"plain", nullptr, "hello", nullptr, 5},
      {"sender ID of 5 adds 6", "ABCDE", "hello", nullptr, 11},
      {"empty sender ID adds nothing", "", "hello", nullptr, 5},
      {"a line break counts 2", nullptr, "a\nb", nullptr, 4},
      {"CR LF loaded counts 2", nullptr, "a\r\nb", nullptr, 4},
      {"responses count while ticked", nullptr, "hi", "Yes\nNo", 2 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.senderId)
      AppProfile().WriteString(kSectionSubscriber, "SenderID", c.senderId);
    else
      zel::RegistryReset();
    COutMessage p;
    p.SetText(c.text);
    // The dialog is never shown here, so the length line has to be right without a show event.
    CComposeDlg d(book.get(), &p);
    if (c.responses) {
      QPlainTextEdit* r = d.findChild<QPlainTextEdit*>("id1012");
      d.findChild<QCheckBox*>("id1009")->click();
      r->setPlainText(c.responses);
    }
    EXPECT_EQ(d.findChild<QLabel*>("id1045")->text(), Line(500, c.length));
  }
}

TEST_F(ComposeTest, LimitFollowsTheToRecipients) {
  AddTo(page.GetRecipients(), {1, "5550240", "", 240});
  Open();
  EXPECT_EQ(LengthLine(), Line(240, 0));
  Add({1, "5551000", "", 1000});
  // The lowest To limit holds: with 240 and 1000 it stays 240.
  EXPECT_EQ(dialog->LengthLimit(), 240);
  DeleteRecipient(0);  // the 240 one: one To recipient is left
  EXPECT_EQ(LengthLine(), Line(1000, 0));
  Add({1, "5550100", "", 100}, 1);  // reply addresses do not count
  EXPECT_EQ(dialog->LengthLimit(), 1000);
  EXPECT_EQ(Addresses(page.GetRecipients()), QStringList{"5550240"});  // the page itself is untouched

  // Here two To recipients, 1000 and 800, remain after the deletion, and the limit stays at the
  // deleted one's 240. Above, a single one remained and its own 1000 was taken. Whoever changes
  // the recount has to expect both results.
  COutMessage three;
  for (int n : {240, 1000, 800}) AddTo(three.GetRecipients(), {1, QString::number(5550000 + n), "", n});
  CComposeDlg d(book.get(), &three);
  d.show();
  ASSERT_TRUE(d.RecipientList()->SetCurSel(0));
  QTest::keyClick(d.RecipientList(), Qt::Key_Delete);
  EXPECT_EQ(d.LengthLimit(), 240);
  EXPECT_EQ(d.findChild<QLabel*>("id1045")->text(), Line(240, 0));
}

TEST_F(ComposeTest, OverTheLimitWarnsOnceAndDisablesBothButtons) {
  AddTo(page.GetRecipients(), {1, "5550240", "", 240});
  Open();
  // Exactly 240 is still within the limit; the next key makes 241 and sets off the warning.
  Text()->setPlainText(QString(240, u'x'));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(SendButton()->isEnabled());
  QTest::keyClick(Text(), Qt::Key_Y);
  EXPECT_EQ(BoxTexts(), QStringList{"Maximum Length exceeded!!"});
  EXPECT_FALSE(SendButton()->isEnabled());
  EXPECT_FALSE(PutButton()->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), Text());
  QTest::keyClick(Text(), Qt::Key_Z);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(LengthLine(), Line(240, 242));
  // Two steps back, from 242 to 240, since 241 would still be over and leave the buttons off.
  QTest::keyClick(Text(), Qt::Key_Backspace);
  QTest::keyClick(Text(), Qt::Key_Backspace);
  EXPECT_TRUE(SendButton()->isEnabled());
  EXPECT_TRUE(PutButton()->isEnabled());
  QTest::keyClick(Text(), Qt::Key_Y);
  EXPECT_EQ(boxes.size(), 1u);  // once per dialog
}

// Put in OutBox and Send Now refuse an unaddressed or empty page with the same messages.
TEST_F(ComposeTest, BothWaysOutCheckTheTextAndTheRecipients) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<BookAddress> to, reply;
    const char* box;
  } cases[] = {
      {"no text", "", {{1, "5550001"}}, {}, "No message text supplied!"},
      {"no recipients", "hi", {}, {}, "No recipient addresses!"},
      {"reply addresses only", "hi", {}, {{1, "5550009"}}, "You must supply at least one To: address."},
  };
  // Both buttons run through the same table, which keeps their checks and messages alike.
  for (bool send : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (send ? " / Send Now" : " / Put in OutBox"));
      boxes.clear();
      COutMessage p;
      p.SetText(c.text);
      for (const BookAddress& a : c.to) AddTo(p.GetRecipients(), a);
      for (const BookAddress& a : c.reply) AddTo(p.GetReplyTo(), a);
      CComposeDlg d(book.get(), &p);
      d.show();
      (send ? static_cast<QAbstractButton*>(d.findChild<QPushButton*>("id1030"))
            : d.findChild<CImageButton*>("id1"))
          ->click();
      // The whole list is compared, so a second message after the first would fail too.
      EXPECT_EQ(BoxTexts(), QStringList{c.box});
      EXPECT_TRUE(d.isVisible());
      // A fresh QDialog also has result 0, so it is the visibility check that shows the dialog
      // still open.
      EXPECT_EQ(d.result(), 0);
    }
  }
}

TEST_F(ComposeTest, PutAsksBeforeTakingATooLongPage) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    boxes.clear();
    boxAnswer = answer;
    COutMessage p;
    AddTo(p.GetRecipients(), {1, "5550010", "", 10});
    // The text has 11 characters, one more than the limit of 10.
    p.SetText("eleven char");
    CComposeDlg d(book.get(), &p);
    d.show();
    d.OnPutInOutBox();  // the button itself is off while the page is too long
    // The first box is the once-per-dialog length warning; the question that boxAnswer decides is
    // the second.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Maximum Length exceeded!!");
    EXPECT_EQ(boxes[1].text,
              "The message you have entered is longer than the maximum message length for at least one of the PINs "
              "you have entered.  Please reformat the message.");
    // The low four bits of a message box type choose its buttons; the mask leaves out icon and
    // other flags.
    EXPECT_EQ(boxes[1].type & 0xF, static_cast<DWORD>(MB_YESNO));
    EXPECT_EQ(d.result(), answer == IDYES ? 1 : 0);
    EXPECT_EQ(d.isVisible(), answer == IDNO);
  }
}

TEST_F(ComposeTest, WhatGoesBackIntoThePage) {
  struct Case {
    const char* name;
    bool send;
    const char* responses;  // null: unticked
    QStringList stored;
  } cases[] = {
      {"put keeps an empty middle line", false, "Yes\n\nNo", {"Yes", "", "No"}},
      {"send leaves it out", true, "Yes\n\nNo", {"Yes", "No"}},
      {"a final break starts no response", false, "Yes\nNo\n", {"Yes", "No"}},
      {"put keeps a long line", false, nullptr, {}},
      {"unticked: none", true, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COutMessage p;
    // 0x12 is 0x10 and 0x02 together, and only the 2 comes back, by either way out.
    p.SetOptions(0x12);
    p.SetText("hello");
    // A limit of 5000 keeps the length check out of these cases.
    AddTo(p.GetRecipients(), {1, "5550001", "", 5000});
    // A page that already has a response opens with the box ticked. The response is shown with a
    // break after it, which is why a final break must not start an empty one. Unticking must drop
    // it: the cases without responses expect an empty list, not "old".
    p.GetResponses()->Add("old");
    CComposeDlg d(book.get(), &p);
    d.show();
    auto* check = d.findChild<QCheckBox*>("id1009");
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(d.findChild<QPlainTextEdit*>("id1012")->toPlainText(), "old\n");
    if (!c.responses)
      check->click();
    else
      d.findChild<QPlainTextEdit*>("id1012")->setPlainText(c.responses);
    if (c.send)
      d.OnSendNow();
    else
      d.OnPutInOutBox();
    // The results are the Windows button values: 6 is IDYES for Send Now, 1 is IDOK for Put in
    // OutBox.
    EXPECT_EQ(d.result(), c.send ? 6 : 1);
    EXPECT_EQ(p.GetResponses()->Strings(), c.stored);
    EXPECT_EQ(p.GetOptions(), 2u);  // priority kept, sensitivity bits gone
  }
}

// Send Now cuts each response line to 1,023 characters; Put in OutBox keeps it whole.
TEST_F(ComposeTest, SendNowCutsLongResponseLines) {
  for (bool send : {false, true}) {
    COutMessage p;
    p.SetText("hello");
    AddTo(p.GetRecipients(), {1, "5550001", "", 5000});
    CComposeDlg d(book.get(), &p);
    d.findChild<QCheckBox*>("id1009")->click();
    d.findChild<QPlainTextEdit*>("id1012")->setPlainText(QString(1030, u'r') + "\nok");
    send ? d.OnSendNow() : d.OnPutInOutBox();
    // Still two responses: the 7 characters cut from 1,030 are dropped and do not become a line of
    // their own.
    ASSERT_EQ(p.GetResponses()->GetSize(), 2);
    EXPECT_EQ(p.GetResponses()->Strings()[0].size(), send ? 1023 : 1030);
  }
}

TEST_F(ComposeTest, TextLeftAsLoadedKeepsItsBytesAndTypedTextHasLfBreaks) {
  page.SetText("line one\r\nline two\rthree");
  page.SetOptions(0x14);
  AddTo(page.GetRecipients(), {1, "5550001"});
  Open();
  // The editor turns CR LF and a lone CR into line feeds, so the original breaks cannot be won
  // back from the control. An untouched text must therefore come from the page itself.
  EXPECT_EQ(Text()->toPlainText(), "line one\nline two\nthree");
  EXPECT_EQ(Control<QComboBox>("id1013")->currentText(), "Urgent");
  PutButton()->click();
  EXPECT_EQ(dialog->result(), 1);
  EXPECT_EQ(page.GetText(), "line one\r\nline two\rthree");
  EXPECT_EQ(page.GetOptions(), 4u);

  // The page still has its mixed breaks from the first round. One edit is enough for the whole
  // text to be taken from the editor, so the old breaks become LF along with the typed one.
  Open();
  Text()->moveCursor(QTextCursor::End);
  QTest::keyClick(Text(), Qt::Key_Return);
  QTest::keyClicks(Text(), "four");
  PutButton()->click();
  EXPECT_EQ(page.GetText(), "line one\nline two\nthree\nfour");
}

TEST_F(ComposeTest, CancelLeavesThePageAsItWas) {
  page.SetText("as it was");
  AddTo(page.GetRecipients(), {1, "5550001"});
  const int64_t time = page.GetTime();
  // Both rounds use the same page, so a change let through by the button would also show up in the
  // round with Escape.
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey);
    Open();
    Text()->setPlainText("changed");
    Add({1, "5550002"});
    if (byKey)
      QTest::keyClick(Text(), Qt::Key_Escape);
    else
      Control<QPushButton>("id2")->click();
    // Escape must end in 2, IDCANCEL, like the button, and not in the 0 that QDialog gives for a
    // plain reject.
    EXPECT_EQ(dialog->result(), 2);
    EXPECT_EQ(page.GetText(), "as it was");
    EXPECT_EQ(Addresses(page.GetRecipients()), QStringList{"5550001"});
    // 0x12 is what a new page starts with. Either way out with saving would have left 2, so this
    // also catches a page that was written back with unchanged text.
    EXPECT_EQ(page.GetOptions(), 0x12u);
    EXPECT_EQ(page.GetTime(), time);
  }
}

// Type 1 is the two-way PIN, 2 the one-way and 3 e-mail. On opening the first recipient decides: 1
// then 2 leaves the box enabled. After that an added one sets it anew: 2 and then an added 1
// enables it, 1 and then an added 3 disables it.
TEST_F(ComposeTest, CustomResponsesOnlyForTwoWayPins) {
  struct Case {
    const char* name;
    std::vector<BookAddress> start;
    std::vector<BookAddress> added;
    bool enabled;
  } cases[] = {
      {"no recipients", {}, {}, true},
      {"first a two-way PIN", {{1, "5550001"}, {2, "5550002"}}, {}, true},
      {"first a one-way PIN", {{2, "5550002"}}, {}, false},
      {"e-mail added", {{1, "5550001"}}, {{3, "a@b.c"}}, false},
      {"two-way added after one-way", {{2, "5550002"}}, {{1, "5550001"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.GetRecipients()->RemoveAll();
    for (const BookAddress& a : c.start) AddTo(page.GetRecipients(), a);
    Open();
    for (const BookAddress& a : c.added) Add(a);
    EXPECT_EQ(ResponsesCheck()->isEnabled(), c.enabled);
  }
  // Deleting the one-way PIN that set the limit makes the recount enable the box again.
  page.GetRecipients()->RemoveAll();
  // The one-way PIN comes first and has the lower limit, 200 against 500. Its removal leaves a
  // single To recipient, the case in which the limit is taken afresh.
  AddTo(page.GetRecipients(), {2, "5550002", "", 200});
  AddTo(page.GetRecipients(), {1, "5550001", "", 500});
  Open();
  EXPECT_FALSE(ResponsesCheck()->isEnabled());
  DeleteRecipient(0);
  EXPECT_TRUE(ResponsesCheck()->isEnabled());
}

// Enter in the address entry adds a recipient and never presses Send Now, the default button.
TEST_F(ComposeTest, EnterInTheEntryAddsAndNeverSends) {
  // The book has to be opened before the dialog, which is given its pointer when it is built.
  OpenBook(kThreeNames);
  page.SetText("hi");
  Open();
  // "al" completes to Alan, so Enter adds his 5550001; the second entry matches nobody and is
  // added as typed.
  QTest::keyClicks(dialog->AddressEntry(), "al");
  QTest::keyClick(dialog->AddressEntry(), Qt::Key_Return);
  Control<QComboBox>("id1000")->setCurrentIndex(1);
  QTest::keyClicks(dialog->AddressEntry(), "5550077");
  QTest::keyClick(dialog->AddressEntry(), Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), 0);
  CAddressListBox* list = dialog->RecipientList();
  QStringList rows;
  for (int i = 0; i < list->GetCount(); ++i) rows << list->GetText(i);
  EXPECT_EQ(rows, (QStringList{"To: Alan (5550001)", "Reply: 5550077"}));
  // Added addresses go into the dialog's working copy; the page itself gets them only through Put
  // in OutBox or Send Now.
  EXPECT_EQ(Addresses(dialog->WorkingCopy().GetReplyTo()), QStringList{"5550077"});
  // The text taking the focus leaves no recipient selected.
  dialog->activateWindow();
  // Focus moves between widgets only in an active window, and clearing the selection hangs on that
  // move.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  ASSERT_TRUE(list->SetCurSel(1));
  list->setFocus();
  Text()->setFocus();
  EXPECT_EQ(list->GetCurSel(), -1);
  list->setFocus();
  dialog->grab().save("/tmp/shots/compose-addressed.png");
}

// The address-book dialog may delete the entry the entry last completed; Enter must not use it.
TEST_F(ComposeTest, AddressBookChangesForgetTheCompletedEntry) {
  OpenBook(kThreeNames);
  addressCommand.run = [this] {
    CObList* entries = book->GetEntries();
    entries->RemoveAt(entries->begin());  // Alan
  };
  Open();
  QTest::keyClicks(dialog->AddressEntry(), "al");
  // Makes sure that an entry really was held before the book changed; otherwise the test would
  // prove nothing.
  ASSERT_NE(dialog->AddressEntry()->Current(), nullptr);
  Control<CImageButton>("id32787")->click();
  EXPECT_EQ(addressCommand.runs, 1);
  QTest::keyClick(dialog->AddressEntry(), Qt::Key_Return);
  const CObList* to = dialog->WorkingCopy().GetRecipients();
  ASSERT_EQ(to->GetCount(), 1u);
  // The entry's text is still "Alan", but the person is gone from the book, so the text itself is
  // added as a PIN address of type 1.
  EXPECT_EQ(to->At<CAddress>(0)->GetAddress(), "Alan");
  EXPECT_EQ(to->At<CAddress>(0)->GetType(), 1);
}

// A store whose address book file failed to open still composes, with nothing to complete from.
TEST_F(ComposeTest, ComposesWithABookThatFailedToOpen) {
  WriteAll(Path("Address Book"), "damaged");
  AppProfile().WriteString(kSectionAddressBook, kEntryFileName, Path("Address Book"));
  // Replaces the fixture's book, and so has to come before Open, which hands the dialog the
  // pointer.
  book = std::make_unique<CAddressBook>();
  ASSERT_FALSE(book->Open(kSectionAddressBook, kEntryFileName));
  page.SetText("hi");
  Open();
  QTest::keyClicks(dialog->AddressEntry(), "5550001");
  QTest::keyClick(dialog->AddressEntry(), Qt::Key_Return);
  EXPECT_EQ(dialog->RecipientList()->GetText(0), "To: 5550001");
  SendButton()->click();
  EXPECT_EQ(dialog->result(), 6);
  EXPECT_EQ(Addresses(page.GetRecipients()), QStringList{"5550001"});
}

TEST_F(ComposeTest, KeyboardAlone) {
  page.SetText("hi");
  AddTo(page.GetRecipients(), {1, "5550001"});
  Open();
  dialog->activateWindow();
  // Fixes where the round of Tabs starts, because with recipients the dialog opens with the focus
  // in the text.
  Control<QComboBox>("id1000")->setFocus();
  QStringList order;
  // Nine stops and a tenth step that must be back at the first. The name is noted before each Tab.
  // The message text has to pass Tab on and not insert it, and the disabled responses field and
  // priority box are left out.
  for (int i = 0; i < 10; ++i) {
    order << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, (QStringList{"id1000", "id1001", "id1003", "id1004", "id1009", "id1030", "id1", "id32787", "id2",
                                "id1000"}));

  // S, P and C end the dialog with 6, 1 and 2. R ticks the responses box and A runs the Address
  // Book command, and both leave the dialog open.
  struct Case {
    Qt::Key key;
    int result;  // 0: the dialog stays
  } cases[] = {{Qt::Key_S, 6}, {Qt::Key_P, 1}, {Qt::Key_C, 2}, {Qt::Key_R, 0}, {Qt::Key_A, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    COutMessage p;
    p.SetText("hi");
    AddTo(p.GetRecipients(), {1, "5550001"});
    dialog = std::make_unique<CComposeDlg>(book.get(), &p, nullptr, &router);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // The counter belongs to the fixture and keeps growing through the cases, so only the
    // difference counts.
    const int runs = addressCommand.runs;
    QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
    // A mnemonic clicks its button after the button has shown itself pressed for a moment.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      // For R and A the expected result is 0, which the dialog has from the start, so waiting for
      // it would end at once. Each of them waits for its own effect instead.
      return c.key == Qt::Key_R   ? Responses()->isEnabled()
             : c.key == Qt::Key_A ? addressCommand.runs == runs + 1
                                  : dialog->result() == c.result;
    }));
    EXPECT_EQ(dialog->result(), c.result);
    if (c.key == Qt::Key_R) {
      EXPECT_TRUE(Responses()->isEnabled());
    }
    // The comparison adds 1 for A and 0 for the other keys, so a letter that also ran the Address
    // Book command would be noticed.
    EXPECT_EQ(addressCommand.runs, runs + (c.key == Qt::Key_A));
  }
}

}  // namespace
