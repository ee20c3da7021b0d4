// The address dialog (its checks and the digits-only PIN field) and the person dialog (a working copy
// until OK) on their real widgets.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "abook_fixture.h"
#include "ui/addresslistbox.h"
#include "ui/persondlg.h"

namespace {

class AddressDlgTest : public UiTest {
 protected:
  // Looks a control up by its object name, as a QLineEdit unless told otherwise. A missing control
  // is reported, but null is still returned, because a gtest ASSERT cannot be used in a function
  // that returns a value.
  template <class W = QLineEdit>
  W* Field(QWidget& dialog, const char* name) {
    W* w = dialog.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
};

// Both ends of the range are allowed: 0 and 2500 pass, -1 and 2501 do not, and text that is no
// number gets a message of its own. The type and the address text are changed along with the
// length in each case, so a refused length also shows that the other fields were not written.
TEST_F(AddressDlgTest, MaximumLengthIsAnIntegerFrom0To2500) {
  struct Case {
    QString typed;
    QString message;  // empty: accepted
  } const cases[] = {
      {"2501", "Please enter an integer between 0 and 2500."},
      {"-1", "Please enter an integer between 0 and 2500."},
      {"abc", "Please enter an integer."},
      {"0", ""},
      {"2500", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    boxes.clear();
    CAddress address(2, "5550001");
    address.SetUsageCode("7");
    CAddressDlg dialog;
    dialog.SetAddress(&address);
    dialog.show();
    EXPECT_EQ(Field(dialog, "id1034")->text(), "5550001");
    EXPECT_EQ(Field<QComboBox>(dialog, "id1041")->currentText(), "One-way PIN");
    EXPECT_EQ(Field(dialog, "id1040")->text(), "7");
    // The test sets no maximum length on the address, so 500 is what a new one starts with.
    EXPECT_EQ(Field(dialog, "id1035")->text(), "500");
    Field(dialog, "id1035")->setText(c.typed);
    // The types follow the order of the box, one higher than the index: type 2 showed as index 1,
    // and index 2 is stored as type 3.
    Field<QComboBox>(dialog, "id1041")->setCurrentIndex(2);
    Field(dialog, "id1034")->setText("ann@x.org");
    // On a failed check accept returns with the dialog still open, so what follows looks at its
    // visibility and at the untouched address.
    dialog.accept();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(address.GetMaxLength(), c.typed.toInt());
      EXPECT_EQ(address.GetType(), 3);
      EXPECT_EQ(address.GetAddress(), "ann@x.org");
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(address.GetAddress(), "5550001") << "nothing taken before the checks pass";
      EXPECT_EQ(address.GetType(), 2);
    }
  }
}

// The filter works on keys as they arrive, not on the text as a whole. Typing "3a-4" after "12"
// gives "1234", since the letter and the dash are dropped one by one while the digits around them
// get in.
TEST_F(AddressDlgTest, APinTakesDigitsOnlyAsTypedAndKeepsWhatItHolds) {
  CAddress address(1, "12");
  CAddressDlg dialog;
  dialog.SetAddress(&address);
  dialog.show();
  QLineEdit* text = Field(dialog, "id1034");
  auto* type = Field<QComboBox>(dialog, "id1041");
  QTest::keyClicks(text, "3a-4");
  EXPECT_EQ(text->text(), "1234");
  type->setCurrentIndex(2);
  QTest::keyClicks(text, "x@y.");
  EXPECT_EQ(text->text(), "1234x@y.");
  // Going back to a PIN type does not clean up the text: "1234x@y." stays, the z is dropped and
  // the 5 is added.
  type->setCurrentIndex(1);
  QTest::keyClicks(text, "z5");
  EXPECT_EQ(text->text(), "1234x@y.5") << "letters already there stay";
  // The two keys remove the 5 and then the dot. Deleting has to work even though what remains is
  // still not all digits, or the user could not repair the text.
  QTest::keyClick(text, Qt::Key_Backspace);
  QTest::keyClick(text, Qt::Key_Backspace);
  EXPECT_EQ(text->text(), "1234x@y") << "and can be deleted";
  dialog.reject();
  EXPECT_EQ(address.GetAddress(), "12");
}

class PersonDlgTest : public AbookTest {
 protected:
  // Opens the person dialog on the caller's entry and finds its address list. It must run before
  // Click and Rows, which use the pointers set here. The address editor is the scripted one, so
  // addressScript answers for this dialog too.
  void Run(CPerson& entry) {
    person = std::make_unique<CPersonDlg>(&book, &entry);
    person->SetAddressEditor(ScriptedAddressEditor());
    person->show();
    person->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(person.get()));
    list = person->findChild<CAddressListBox*>("id1706");
    ASSERT_NE(list, nullptr);
  }
  void Click(const char* name) { person->findChild<QPushButton*>(name)->click(); }
  // Reads what the list box shows, without the blanks around each row, so that rows compare as
  // plain addresses.
  QStringList Rows() const {
    QStringList out;
    for (int i = 0; i < list->GetCount(); ++i) out << list->GetText(i).trimmed();
    return out;
  }
  // Reads the record itself, so unlike Rows it also gives the empty addresses that have no row.
  static QStringList Addresses(const CPerson& p) {
    QStringList out;
    for (const auto& a : *p.GetAddresses()) out << static_cast<const CAddress*>(a.get())->GetAddress();
    return out;
  }

  // A member of the derived fixture, so it is destroyed before the base's book, to which it was
  // given a pointer.
  std::unique_ptr<CPersonDlg> person;
  CAddressListBox* list = nullptr;
};

// The rows start as 111, 222. Of two inserts only 333 is added, deleting row 0 removes 111, and
// editing the new row 0 turns 222 into 2222. The hidden empty address keeps its place in the
// record throughout, so OK writes "", 2222, 333: a row's number is not the address's index.
TEST_F(PersonDlgTest, EditsGoToAWorkingCopyUntilOk) {
  CPerson entry;
  entry.SetName("Ann");
  // Set only so that the last check can see it gone: OK leaves the expanded flag alone.
  entry.SetFlags(CVorData::kFlagSelected);
  for (const char* a : {"111", "", "222"}) entry.Addresses().AddTail(std::make_unique<CAddress>(1, a));
  Run(entry);
  EXPECT_EQ(Rows(), (QStringList{"111", "222"})) << "an empty address shows no row";
  EXPECT_EQ(QApplication::focusWidget(), person->findChild<QLineEdit*>("id1703"));
  addressScript.push_back([](CAddress& a) {
    EXPECT_EQ(a.GetMaxLength(), 500);
    a.SetAddress("333");
    return true;
  });
  // Confirms only if the new address starts out empty, and leaves it so; the second insert then
  // adds no row.
  addressScript.push_back([](CAddress& a) { return a.GetAddress().isEmpty(); });  // OK on an empty text
  Click("id1707");
  Click("id1707");
  list->SetCurSel(0);
  Click("id1044");
  // The deletion has moved 222 up to row 0, so the row is selected again for the edit.
  list->SetCurSel(0);
  // Queued after both inserts have used up their steps, so it answers the edit.
  addressScript.push_back([](CAddress& a) {
    a.SetAddress("2222");
    return true;
  });
  Click("id1043");
  person->findChild<QLineEdit*>("id1703")->setText("Annie");
  EXPECT_EQ(Rows(), (QStringList{"2222", "333"}));
  EXPECT_EQ(Addresses(entry), (QStringList{"111", "", "222"})) << "the entry is untouched before OK";
  person->accept();
  EXPECT_EQ(entry.GetName(), "Annie");
  EXPECT_EQ(Addresses(entry), (QStringList{"", "2222", "333"}));
  EXPECT_EQ(entry.GetFlags(), DWORD{CVorData::kFlagExpanded}) << "flags cleared by the copy, then expanded";
}

// Changes both the list, by the Delete key, and the name, so that Cancel has to discard the two
// together.
TEST_F(PersonDlgTest, CancelLeavesTheEntryAsItWas) {
  CPerson entry;
  entry.SetName("Ann");
  entry.Addresses().AddTail(std::make_unique<CAddress>(1, "111"));
  Run(entry);
  list->SetCurSel(0);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_TRUE(Rows().isEmpty());
  person->findChild<QLineEdit*>("id1703")->setText("Bob");
  person->reject();
  EXPECT_EQ(entry.GetName(), "Ann");
  EXPECT_EQ(Addresses(entry), QStringList{"111"});
}

}  // namespace
