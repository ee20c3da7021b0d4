// The options sheet on the real widgets: defaults on a fresh profile, what is written when, the checks that
// keep the user on a page, the hours scroll bar, the sealed security code and the keyboard.
#include <QApplication>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>

#include "engine/securitycode.h"
#include "options_fixture.h"
#include "ui/retrievepage.h"

namespace {

// Drives the options sheet through its tabs, fields, scroll bar, mouse and keys, and after each
// act compares the registry with what should have been written. A page's fields are stored when
// the page is left or when OK is pressed on it, while the hours bar stores its value at once. A
// page that fails its check holds the user, which shows as GoTo returning the old page. Cases that
// need a fresh profile empty the registry file and reset the registry before they open the sheet.
TEST_F(OptionsTest, FreshProfileShowsTwoWayInternetPort2502AndHours24) {
  Open();
  EXPECT_EQ(sheet->windowTitle(), "Tolvar 3.0");
  EXPECT_EQ(sheet->Tabs()->currentIndex(), kSubscriber);
  EXPECT_TRUE(Field<QRadioButton>("TwoWay")->isChecked());
  EXPECT_FALSE(Field<QRadioButton>("OneWay")->isChecked());
  ASSERT_EQ(GoTo(kConnection), kConnection);
  EXPECT_TRUE(Field<QRadioButton>("Internet")->isChecked());
  EXPECT_EQ(Text("IPPort"), "2502");
  EXPECT_FALSE(Field("PhoneNumber")->isEnabled());
  ASSERT_EQ(GoTo(kRetrieve), kRetrieve);
  EXPECT_EQ(Text("Hours"), "24");
  EXPECT_EQ(sheet->Retrieve()->HoursBar()->value(), 24);
  ASSERT_EQ(GoTo(kFiles), kFiles);
  EXPECT_EQ(Text("BookPath"), "Address Book");
  EXPECT_TRUE(boxes.empty());
}

// tabRect is in the bar's own coordinates, so it can be compared with rect() directly; a tab cut
// off at the edge or scrolled away falls outside it.
TEST_F(OptionsTest, EveryPagesTabIsInSight) {
  Open();
  const QTabBar* bar = sheet->Tabs()->tabBar();
  ASSERT_EQ(bar->count(), 4);
  for (int i = 0; i < bar->count(); ++i)
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString();
}

// Leaving the page is what stores it, and reject only drops what is still unsaved on the page on
// top: 5551234 stays, while the 2600 typed on the Connection page never reaches the registry.
TEST_F(OptionsTest, LeftPagesAreWrittenAndCancelTakesNothingBack) {
  Open();
  SetText("Pin", "5551234");
  SetText("SenderID", "desk");
  Field<QRadioButton>("OneWay")->click();
  EXPECT_FALSE(String("Subscriber", "Pin")) << "nothing is written before the page is left";
  ASSERT_EQ(GoTo(kConnection), kConnection);
  EXPECT_EQ(String("Subscriber", "Pin"), "5551234");
  EXPECT_EQ(String("Subscriber", "SenderID"), "desk");
  // PinType is 2 for OneWay and 1 for TwoWay, the choice on a fresh profile.
  EXPECT_EQ(Int("Subscriber", "PinType"), 2);
  SetText("IPPort", "2600");
  sheet->reject();
  EXPECT_EQ(String("Subscriber", "Pin"), "5551234");
  EXPECT_FALSE(Int("Communication", "IP Port")) << "the page on top is not read back on Cancel";
  EXPECT_FALSE(Int("Retrieval", "Hours")) << "a page never shown is not written";
  EXPECT_FALSE(String("Address Book", "FileName"));
}

TEST_F(OptionsTest, OkReadsBackOnlyThePageOnTop) {
  Open();
  // Goes from tab 0 straight to tab 2. Subscriber is left and so written, while tab 1 in between
  // is passed over without being shown.
  GoTo(kRetrieve);
  SetText("Hours", "12");
  sheet->accept();
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(Int("Retrieval", "Hours"), 12);
  EXPECT_EQ(Int("Retrieval", "New"), 1) << "the hidden boxes go back as read";
  EXPECT_EQ(Int("Communication", "Type"), std::nullopt) << "the Connection page was never shown";
  EXPECT_EQ(Int("Subscriber", "PinType"), 1) << "Subscriber was shown first and left";
}

// Each case is refused twice, first on changing the tab and then on OK, and neither attempt may
// store the field. The values sit just past the limits: 21 characters against 20, and 0 and 100
// against 1 to 99. Text that is no number gets a message of its own, not the one about the range.
TEST_F(OptionsTest, InvalidFieldsKeepTheUserOnThePageWithTheMessage) {
  struct Case {
    Page page;
    const char* field;
    QString text;
    QString message;
    QString section, entry;  // what the page would have written
  } const cases[] = {
      {kSubscriber, "SenderID", QString(21, u'x'), "Please enter no more than 20 characters.", "Subscriber",
       "SenderID"},
      {kConnection, "IPPort", "abc", "Please enter an integer.", "Communication", "IP Port"},
      {kRetrieve, "Hours", "0", "Please enter an integer between 1 and 99.", "Retrieval", "Hours"},
      {kRetrieve, "Hours", "100", "Please enter an integer between 1 and 99.", "Retrieval", "Hours"},
      {kRetrieve, "Hours", "abc", "Please enter an integer.", "Retrieval", "Hours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + (" " + c.text.toStdString()));
    // Emptied for each case, because a case on a later page leaves Subscriber on the way and so
    // writes that page's entries.
    WriteAll(Path("registry.reg"), "");
    zel::RegistryReset();
    boxes.clear();
    Open();
    GoTo(c.page);
    SetText(c.field, c.text);
    // Picking the tab that is already current would leave no page and run no check, so the target
    // has to differ from the page under test. For the cases above it is kFiles.
    const Page other = c.page == kFiles ? kSubscriber : kFiles;
    EXPECT_EQ(GoTo(other), c.page);
    EXPECT_EQ(BoxTexts(), QStringList{c.message});
    EXPECT_EQ(Text(c.field), c.text) << "the field keeps what was typed";
    sheet->accept();
    EXPECT_TRUE(sheet->isVisible()) << "OK refuses as well";
    // The list is not cleared after the tab change, so the second box is the one from OK.
    EXPECT_EQ(boxes.size(), 2u);
    // The entry is looked up both as a string and as an integer, since SenderID is kept as text
    // and the port and hours as numbers.
    EXPECT_FALSE(String(c.section, c.entry));
    EXPECT_FALSE(Int(c.section, c.entry));
  }
}

// The length is checked on leaving the page, not by cutting the text when it is loaded. An
// overlong stored value therefore shows all 21 characters, blocks the tab change and stays in the
// registry as it was.
TEST_F(OptionsTest, A21CharacterStoredSenderIdIsShownWholeAndRefused) {
  registry.WriteString("Subscriber", "SenderID", QString(21, u'y'));
  Open();
  EXPECT_EQ(Text("SenderID").size(), 21);
  EXPECT_EQ(GoTo(kConnection), kSubscriber);
  EXPECT_EQ(String("Subscriber", "SenderID"), QString(21, u'y'));
}

// The bar runs against Qt's usual direction: a Sub action raises the hours and an Add action
// lowers them. A page step also moves by one, and the ends hold, so 99 stays 99 and 1 stays 1.
TEST_F(OptionsTest, HoursScrollBarWritesAtOnceAndShowsTheValue) {
  struct Case {
    int stored;
    QAbstractSlider::SliderAction action;
    int expected;
  } const cases[] = {
      {24, QAbstractSlider::SliderSingleStepSub, 25},  // the up arrow
      {99, QAbstractSlider::SliderSingleStepSub, 99},
      {24, QAbstractSlider::SliderPageStepSub, 25},
      {24, QAbstractSlider::SliderSingleStepAdd, 23},  // the down arrow
      {1, QAbstractSlider::SliderSingleStepAdd, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " action " << c.action);
    registry.WriteInt("Retrieval", "Hours", c.stored);
    Open();
    GoTo(kRetrieve);
    // The result shows which value the bar counts from: with 24 stored and 50 typed, the up arrow
    // gives 25, not 51, and the typed text is replaced.
    SetText("Hours", "50");  // typing does not move the bar
    QScrollBar* bar = sheet->Retrieve()->HoursBar();
    bar->triggerAction(c.action);
    EXPECT_EQ(Int("Retrieval", "Hours"), c.expected) << "written before the page is left";
    EXPECT_EQ(Text("Hours"), QString::number(c.expected));
    EXPECT_EQ(bar->value(), c.expected);
    sheet->reject();
    EXPECT_EQ(Int("Retrieval", "Hours"), c.expected) << "Cancel takes it not back";
  }
}

TEST_F(OptionsTest, HoursScrollBarArrowClickedWithTheMouse) {
  Open();
  GoTo(kRetrieve);
  QScrollBar* bar = sheet->Retrieve()->HoursBar();
  // Three pixels from the top lands on the up arrow, and three from the bottom on the down arrow.
  // From the default of 24 the two clicks give 25 and then 24 again.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 3));
  EXPECT_EQ(Int("Retrieval", "Hours"), 25);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
  EXPECT_EQ(Int("Retrieval", "Hours"), 24);
}

// Whatever the entry held before, after the page is left the file contains a sealed value and not
// the readable code. The plain case types nothing, so it shows that leaving the page is enough to
// replace a readable value with a sealed one.
TEST_F(OptionsTest, SecurityCodeIsKeptSealedInTheRegistryFile) {
  const QString code = QStringLiteral("73S9q");
  struct Case {
    const char* name;
    std::optional<QString> stored;  // raw value in the registry; nothing: typed on the page
    QString shown;
  } const cases[] = {
      {"typed", std::nullopt, QString()},
      {"plain value of an older version", code, code},
      {"sealed value that does not open", QStringLiteral("zelprot1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path("registry.reg"), "");
    zel::RegistryReset();
    if (c.stored) registry.WriteString("Subscriber", "SecurityCode", *c.stored);
    Open();
    EXPECT_EQ(Text("SecurityCode"), c.shown);
    EXPECT_EQ(Field("SecurityCode")->echoMode(), QLineEdit::Password);
    if (!c.stored) SetText("SecurityCode", code);
    ASSERT_EQ(GoTo(kConnection), kConnection);
    // The file is read raw because ReadSecurityCode opens the seal and would return the same code
    // for a plain value.
    const std::string file = ReadAll(Path("registry.reg"));
    EXPECT_EQ(file.find(code.toStdString()), std::string::npos) << file;
    EXPECT_NE(file.find("zelprot1:"), std::string::npos);
    // An empty result is expected just for the value that does not open: it shows as empty
    // although something was stored. The typed case also starts empty but had nothing stored, so
    // it must give the code.
    EXPECT_EQ(ReadSecurityCode(registry), c.shown.isEmpty() && c.stored ? QString() : code);
    sheet.reset();
  }
}

TEST_F(OptionsTest, KeyboardAloneTabsMnemonicsPagesAndEscape) {
  Open();
  sheet->activateWindow();
  // Without an active window the application has no focus widget, and the key clicks below would
  // have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  Field("Pin")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Field("SecurityCode"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Field("SenderID"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Field("Pin"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
  // A button's mnemonic starts an animated click that checks the button a moment later, so the
  // state has to be waited for.
  EXPECT_TRUE(QTest::qWaitFor([this] { return Field<QRadioButton>("OneWay")->isChecked(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(sheet->Tabs()->currentIndex(), kConnection);
  // Ctrl+Tab leaves the page as a click on a tab does, so Subscriber is written here too.
  EXPECT_EQ(Int("Subscriber", "PinType"), 2);
  // The same Alt+O chose OneWay on the page before. Here it has to reach the port field, so a
  // mnemonic acts on the page in view.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), Field("IPPort"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

}  // namespace
