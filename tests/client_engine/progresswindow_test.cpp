// The progress window on the real widgets, offscreen: its texts, its boxes, and a Cancel clicked while the
// simulated service holds a page.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "engine/sendnow.h"
#include "sendnow_fixture.h"
#include "ui/progresswindow.h"
#include "ui/widgetengineui.h"

namespace clientengine {
namespace {

QList<QMessageBox*> Boxes(QWidget* parent) { return parent->findChildren<QMessageBox*>("ProgressMessage"); }

TEST(ProgressWindow, StartsWithItsTexts) {
  ProgressWindow window;
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.StatusText()->text(), "Initializing...");
  EXPECT_EQ(window.StatusText()->objectName(), "id1006");
  EXPECT_EQ(window.CancelButton()->text(), "&Cancel");
  EXPECT_EQ(window.CancelButton()->objectName(), "id1007");
  EXPECT_TRUE(window.CancelButton()->isDefault());
}

// Engine and service texts are shown as they are, never as markup; only the limit changes the line.
TEST(ProgressWindow, ProgressTexts) {
  struct Case {
    const char* text;
    const char* label;
    const char* box;  // null: none
  } cases[] = {
      {"Limit exceeded 79.", "Maximum number of list receipients exceeds 50!",
       "Maximum number of list receipients exceeds 50!"},
      {"<b>Address invalid</b> 5550404.", "Initializing...", "<b>Address invalid</b> 5550404."},
      {"Connected.", "Initializing...", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProgressWindow window;
    window.show();
    window.Callback().SetProgress(c.text);
    EXPECT_EQ(window.StatusText()->text(), c.label);
    const auto boxes = Boxes(&window);
    ASSERT_EQ(boxes.size(), c.box ? 1 : 0);
    if (!c.box) continue;
    QMessageBox* box = boxes[0];
    EXPECT_EQ(box->text(), c.box);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    box->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Boxes(&window).isEmpty());
  }
}

// The engine's waits run the program's events, so the window's Cancel ends the page the service holds.
TEST_F(EngineCommandTest, CancelButtonInterruptsTheEngine) {
  QWidget mainWindow;
  std::vector<bool> busy;
  WidgetEngineUi ui(&mainWindow, [&](bool b) { busy.push_back(b); });
  AddPage("held");
  AddPage("untouched");
  sim_.ScriptFault(peer::kOpSubmit, peer::SimpleFault(peer::FaultKind::Silence));
  PumpHook pump([] { QApplication::processEvents(); });
  bool clicked = false;
  bool windowShown = false;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (clicked || sim_.Requests().empty()) return;
    for (const auto& r : sim_.Requests())
      if (r.apdu && r.apdu->op == peer::kOpSubmit) {
        ProgressWindow* w = ui.Window();
        windowShown = w && w->isVisible() && w->windowTitle() == "Sending...";
        QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
        clicked = true;
        return;
      }
  });
  clicker.start(5);
  // A failure box would wait for its OK; close it and note it.
  QStringList failureBoxes;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      failureBoxes << box->text();
      box->accept();
    }
  });
  closer.start(5);

  SendNow(doc_, ui);

  EXPECT_TRUE(clicked);
  EXPECT_TRUE(windowShown);
  EXPECT_TRUE(failureBoxes.isEmpty()) << failureBoxes.join(", ").toStdString();
  EXPECT_EQ(Texts(doc_.GetOutBox()), (std::vector<std::string>{"held", "untouched"}));
  EXPECT_EQ(doc_.GetOutBox()->At<COutMessage>(0)->GetStatusText(), "User cancel");
  EXPECT_EQ(doc_.GetOutBox()->At<COutMessage>(1)->GetStatusText(), "");
  EXPECT_FALSE(ui.Window()->isVisible());
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(env_.Proc<DllCanUnloadNowFn>("DllCanUnloadNow")(), S_OK);
  // After the command the window's Cancel reaches nothing.
  QTest::mouseClick(ui.Window()->CancelButton(), Qt::LeftButton);
}

}  // namespace
}  // namespace clientengine

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
