// The line's configuration dialog as the line layer shows it: keys change what the bytes say, Cancel and
// Esc leave them as they were, and bytes that are no configuration of ours open nothing.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>

#include "lineconfig.h"
#include "ui/lineconfigdlg.h"
#include "uitest.h"
#include "zellinedialog.h"

namespace {

// Drives the line configuration dialog through the hook of the line layer, so that each test
// covers both the dialog and its link to that layer. SetUp installs CLineConfigDlg::Edit as the
// hook and TearDown clears it again. A test encodes a configuration, hands the bytes to Run with
// an answer that acts on the open dialog, and then compares or decodes the bytes. The answer has
// to close the dialog itself, because Run gets its result only when the modal dialog has ended.
class LineConfigDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    zel::SetLineConfigDialogHook(CLineConfigDlg::Edit);
  }
  void TearDown() override {
    zel::SetLineConfigDialogHook(nullptr);
    UiTest::TearDown();
  }
  // Runs the dialog through the line layer's hook over bytes, answering it with answer.
  bool Run(std::vector<uint8_t>& bytes, std::function<void(QWidget*)> answer, uint32_t owner = 0) {
    // The answer is set up before the call, because the call does not come back while the dialog
    // is open. If no dialog opens, the timer is still waiting and has to be deleted, or it could
    // answer a later dialog with references to locals that are gone. If the timer has already been
    // deleted, the QPointer is null and the delete does nothing.
    QPointer<QTimer> waiting = AnswerNextModal(std::move(answer));
    const bool accepted = zel::RunLineConfigDialog(owner, "Modem on COM3", bytes);
    delete waiting.data();
    return accepted;
  }
  // The key goes to whatever holds the focus, so the mnemonic or key sent before it decides which
  // control it reaches.
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
};

TEST_F(LineConfigDialogTest, EveryFieldChangedByKeyboardAloneReachesTheBytes) {
  std::vector<uint8_t> bytes = zeltapi::EncodeLineConfig({});
  QString title;
  const bool accepted = Run(bytes, [&](QWidget* dlg) {
    title = dlg->windowTitle();
    // Alt+S takes the focus to the speed list, and the two Down keys then step to the 57600
    // expected below.
    QTest::keyClick(dlg, Qt::Key_S, Qt::AltModifier);
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    // A button's mnemonic clicks it a moment later, as a pressed and released button.
    auto* pulse = dlg->findChild<QRadioButton*>("Pulse");
    QTest::keyClick(dlg, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse->isChecked(); }));
    auto* flow = dlg->findChild<QCheckBox*>("HardwareFlow");
    QTest::keyClick(dlg, Qt::Key_H, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !flow->isChecked(); }));
    QTest::keyClick(dlg, Qt::Key_W, Qt::AltModifier);
    // Selects the old timeout first, so that the typed 90 replaces its digits instead of joining
    // them.
    Press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "90");
    Press(Qt::Key_Return);
  });
  ASSERT_TRUE(accepted);
  EXPECT_EQ(title, "Modem on COM3 Properties");
  zeltapi::LineConfig c;
  ASSERT_TRUE(zeltapi::DecodeLineConfig(bytes.data(), bytes.size(), c));
  EXPECT_EQ(c.speed, 57600u);
  EXPECT_EQ(c.dialMode, 'P');
  EXPECT_FALSE(c.hardwareFlow);
  EXPECT_EQ(c.dialTimeoutSeconds, 90);
}

TEST_F(LineConfigDialogTest, TheControlsStartFromTheBytesAndOkKeepsThem) {
  zeltapi::LineConfig start;
  start.speed = 2400, start.dialMode = 'P', start.hardwareFlow = false, start.dialTimeoutSeconds = 255;
  const std::vector<uint8_t> original = zeltapi::EncodeLineConfig(start);
  std::vector<uint8_t> bytes = original;
  ASSERT_TRUE(Run(bytes, [](QWidget* dlg) {
    EXPECT_EQ(dlg->findChild<QComboBox*>("Speed")->currentText(), "2400");
    EXPECT_TRUE(dlg->findChild<QRadioButton*>("Pulse")->isChecked());
    EXPECT_FALSE(dlg->findChild<QCheckBox*>("HardwareFlow")->isChecked());
    EXPECT_EQ(dlg->findChild<QSpinBox*>("DialTimeout")->value(), 255);
    Press(Qt::Key_Return);
  }));
  // OK without an edit must encode the controls back to the very same bytes.
  EXPECT_EQ(bytes, original);
}

TEST_F(LineConfigDialogTest, CancelAndEscLeaveTheBytes) {
  const std::vector<uint8_t> original = zeltapi::EncodeLineConfig({});
  const std::vector<std::function<void(QWidget*)>> answers = {
      [](QWidget* dlg) {
        // A control is changed before the dialog is left, so an edit written straight into the
        // bytes would show.
        dlg->findChild<QRadioButton*>("Pulse")->click();
        Press(Qt::Key_Escape);
      },
      [](QWidget* dlg) {
        dlg->findChild<QRadioButton*>("Pulse")->click();
        for (auto* b : dlg->findChildren<QAbstractButton*>())
          if (b->text() == "Cancel") b->click();
      },
  };
  for (size_t i = 0; i < answers.size(); ++i) {
    std::vector<uint8_t> bytes = original;
    EXPECT_FALSE(Run(bytes, answers[i])) << "answer " << i;
    EXPECT_EQ(bytes, original) << "answer " << i;
  }
}

TEST_F(LineConfigDialogTest, BytesThatAreNoConfigurationOpenNothing) {
  std::vector<uint8_t> bytes = zeltapi::EncodeLineConfig({});
  bytes[8] = 7;  // a speed no port has
  const std::vector<uint8_t> original = bytes;
  bool opened = false;
  // This answer runs only if a dialog opens after all; Escape then closes it, so the test fails
  // instead of hanging.
  EXPECT_FALSE(Run(bytes, [&](QWidget*) {
    opened = true;
    Press(Qt::Key_Escape);
  }));
  EXPECT_FALSE(opened);
  EXPECT_EQ(bytes, original);
}

TEST_F(LineConfigDialogTest, TheOwnerWindowParentsTheDialogAndAStaleHandleNone) {
  QWidget owner, gone;
  owner.show();
  const HWND handle = zel::RegisterWindow(&owner);
  const HWND stale = zel::RegisterWindow(&gone);
  // The widget gone still exists here, so a null parent for its handle can come only from the
  // handle no longer being registered.
  zel::UnregisterWindow(stale);
  const std::vector<std::pair<HWND, QWidget*>> cases = {{handle, &owner}, {stale, nullptr}, {0, nullptr}};
  for (const auto& [given, parent] : cases) {
    std::vector<uint8_t> bytes = zeltapi::EncodeLineConfig({});
    bool shown = false;
    QWidget* seen = nullptr;
    Run(
        bytes,
        [&](QWidget* dlg) {
          shown = true;
          seen = dlg->parentWidget();
          Press(Qt::Key_Escape);
        },
        given);
    // A dialog without a parent and no dialog at all both leave seen null; shown tells them apart.
    EXPECT_TRUE(shown) << "handle " << given;
    EXPECT_EQ(seen, parent) << "handle " << given;
  }
  zel::UnregisterWindow(handle);
}

}  // namespace
