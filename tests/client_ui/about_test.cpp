// The About box: its three texts, and the letters that open the box behind it only when typed in order.
#include <QLabel>
#include <QTest>

#include "ui/aboutdialog.h"
#include "uitest.h"

namespace {

using AboutTest = UiTest;

TEST_F(AboutTest, ShowsTheVersionBlock) {
  CAboutDlg about;
  EXPECT_EQ(about.findChild<QLabel*>("product")->text(), "Tolvar 3.0");
  EXPECT_EQ(about.findChild<QLabel*>("version")->text(), "Version 3.0");
  EXPECT_FALSE(about.findChild<QLabel*>("copyright")->text().isEmpty());
}

TEST_F(AboutTest, TheLettersInOrderOpenTheCredits) {
  struct Case {
    const char* typed;
    int opened;
  };
  const Case cases[] = {{"VOR", 1}, {"VXOR", 0}, {"VO R", 0}, {"vor", 0}, {"XVOR", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CAboutDlg about;
    about.show();
    about.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about)) << "the box follows keys only while active";
    int opened = 0;
    std::function<void(QWidget*)> close = [&](QWidget* modal) {
      if (modal->objectName() == "credits") ++opened;
      static_cast<QDialog*>(modal)->accept();
    };
    QPointer<QTimer> answer = AnswerNextModal(close);  // a box that should not open is closed all the same
    for (const char* p = c.typed; *p; ++p) {
      QTest::keyClick(&about, *p);
      QApplication::processEvents();
    }
    // The credits open inside the key's handling: by now they have come and gone, or never will.
    EXPECT_EQ(opened, c.opened);
    delete answer.data();
  }
}

}  // namespace
