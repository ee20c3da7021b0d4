// Fixture of the window tests: a temporary folder as current folder and HOME, its own registry and runtime
// folder, recorded message boxes, and seams that answer as each test says.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "data/cp1252text.h"
#include "data/outmessage.h"
#include "framework/commandrouter.h"
#include "framework/doctemplate.h"
#include "framework/documentseams.h"
#include "framework/storedocument.h"
#include "qt_files.h"
#include "ui/mainframe.h"
#include "zelhooks.h"
#include "zelregistry.h"

struct Box {
  QString text, caption;
  DWORD type;
};

// Seams that record what the commands asked for.
class FakeSeams : public DocumentSeams {
 public:
  int composeResult = 2;  // IDCANCEL
  int composed = 0;
  std::vector<COutMessage*> sent;
  std::function<void()> duringSendNow;
  QString openPath, savePath;
  int savesAsked = 0;

  int Compose(COutMessage& page, CAddressBook*) override {
    ++composed;
    page.SetText("composed");
    return composeResult;
  }
  void Options(CAddressBook*) override {}
  void EditAddressBook(CAddressBook*) override {}
  void SendNow(COutMessage* page) override {
    sent.push_back(page);
    if (duringSendNow) duringSendNow();
  }
  QString AskOpenPath() override { return openPath; }
  QString AskSavePath(const QString&, bool) override {
    ++savesAsked;
    return savePath;
  }
};

// Runs answer on the next modal window that opens (a message box, a file chooser), once. The timer goes
// away when it answered; delete it (through the pointer) to stop waiting.
inline QPointer<QTimer> AnswerNextModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      // Keys reach a dialog's mnemonics and shortcuts only once its window is active, which a loaded
      // machine may delay.
      QApplication::setActiveWindow(modal);
      EXPECT_TRUE(QTest::qWaitForWindowActive(modal, 5000)) << "the dialog never became active";
      answer(modal);
    }
  });
  timer->start();
  return timer;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    oldHome = qgetenv("HOME");
    qputenv("HOME", dir.path().toLocal8Bit());
    setenv("ZEL_REGISTRY", (dir.path() + "/registry.reg").toLocal8Bit().constData(), 1);
    zel::RegistryReset();
    QDir().mkpath(RuntimeDir());
  }
  void TearDown() override {
    QDir::setCurrent(oldCwd);
    qputenv("HOME", oldHome);
    unsetenv("ZEL_REGISTRY");
    zel::RegistryReset();
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  QString RuntimeDir() const { return dir.filePath("runtime"); }

  QTemporaryDir dir;
  QString oldCwd;
  QByteArray oldHome;
  std::vector<Box> boxes;
  QStringList BoxTexts() const {
    QStringList out;
    for (const Box& b : boxes) out << b.text;
    return out;
  }
  int boxAnswer = IDOK;
  // Message boxes recorded and answered with boxAnswer.
  zel::MessageBoxHook RecordBoxes() {
    return [this](HWND, const std::string& text, const std::string& caption, DWORD type) {
      boxes.push_back({FromCp1252(text), FromCp1252(caption), type});
      return boxAnswer;
    };
  }
  zel::ScopedHooks hooks{RecordBoxes(), nullptr, nullptr};
};

// The shell without the start-up: router, store, template and main frame over fake seams.
class ShellTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    router = std::make_unique<CommandRouter>();
    doc = std::make_unique<StoreDocument>(*router, seams);
    docTemplate = std::make_unique<DocTemplate>(*doc);
    frame = std::make_unique<CMainFrame>(*doc, *docTemplate, *router);
  }
  void TearDown() override {
    frame.reset();
    docTemplate.reset();
    doc.reset();
    router.reset();
    UiTest::TearDown();
  }
  // Opens the first store and shows the window.
  void Start() {
    ASSERT_TRUE(docTemplate->OpenStartupDocument(QString()));
    frame->show();
    Idle();
  }
  // Lets the event loop run until it waits, as it does between a person's actions (enabling is refreshed).
  static void Idle() {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }

  FakeSeams seams;
  std::unique_ptr<CommandRouter> router;
  std::unique_ptr<StoreDocument> doc;
  std::unique_ptr<DocTemplate> docTemplate;
  std::unique_ptr<CMainFrame> frame;
};
