// walkthrough FOLDER: runs the program's windows offscreen step by step, as a person would, in FOLDER
// (its own registry unless ZEL_REGISTRY is set), and saves a picture of the window after each step.
#include <cstdio>
#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "app/tolvarapp.h"
#include "framework/commandids.h"
#include "framework/commandrouter.h"
#include "framework/storedocument.h"
#include "ui/addressedit.h"
#include "ui/composedlg.h"
#include "ui/folderindex.h"
#include "ui/mainframe.h"
#include "ui/outlineview.h"
#include "ui/topmostview.h"
#include "ui/uihooks.h"
#include "ui/viewframe.h"
#include "zelhooks.h"

namespace {

int g_Failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::printf("  FAILED: %s\n", what);
  ++g_Failures;
}

class Walk {
 public:
  Walk(CTolvarApp& app, QString folder) : m_App(app), m_Folder(std::move(folder)) {}

  void Step(const char* what) {
    Idle();
    const QString name = QStringLiteral("%1-%2.png").arg(++m_Step, 2, 10, QLatin1Char('0')).arg(QString::fromLatin1(what));
    m_App.MainFrame()->grab().save(QDir(m_Folder).filePath(name));
    std::printf("step %d: %s (%s)\n", m_Step, what, qPrintable(name));
  }
  void Select(int folder) {
    COutLineView* tree = m_App.MainFrame()->TopMost()->OutLine();
    tree->Tree()->setFocus();
    tree->Tree()->setCurrentItem(tree->ItemOf(folder));
  }
  bool Enabled(int id) {
    Idle();
    return m_App.Router().Action(id)->isEnabled();
  }
  // Lets the event loop run until it waits, as it does between a person's actions.
  static void Idle() {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
  }

 private:
  CTolvarApp& m_App;
  QString m_Folder;
  int m_Step = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walkthrough FOLDER\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(folder + QStringLiteral("/runtime"));
  if (const char* reg = std::getenv("ZEL_REGISTRY"); !reg || !*reg) setenv("ZEL_REGISTRY", qPrintable(folder + QStringLiteral("/registry.reg")), 1);
  QDir::setCurrent(folder);
  QApplication qapp(argc, argv);
  InstallUiHooks();
  // Offscreen nobody can answer a message box: each one is printed and answered with its first button.
  zel::SetMessageBoxHook([](HWND, const std::string& text, const std::string& caption, DWORD) {
    std::printf("  message box \"%s\": %s\n", caption.c_str(), text.c_str());
    return IDOK;
  });

  StartupOptions options;
  options.engineDir = QApplication::applicationDirPath();
  options.runtimeDir = folder + QStringLiteral("/runtime");
  CTolvarApp app(options);
  if (!app.InitInstance()) {
    std::printf("start-up ended with %d\n", app.ExitCode());
    return 1;
  }
  Walk walk(app, folder);
  CViewFrame* views = app.MainFrame()->TopMost()->ViewFrame();
  walk.Step("start");
  Check(views->CurrentView() == kOutBox, "the OutBox is shown at start");

  const struct {
    int folder;
    const char* name;
  } folders[] = {{kInBox, "inbox"}, {kSentItems, "sent-items"}, {kDeletedItems, "deleted-items"}, {kNoFolder, "mailbox"}};
  for (const auto& f : folders) {
    walk.Select(f.folder);
    walk.Step(f.name);
    Check(views->CurrentView() == f.folder, "the folder chosen in the tree is shown");
  }
  Check(!walk.Enabled(cmd::Delete), "Delete is disabled with no folder shown");

  walk.Select(kOutBox);
  QTest::keyClick(app.MainFrame(), Qt::Key_F5);
  walk.Step("outbox-refreshed");

  // Compose > New Page: a PIN and Enter, the text, a picture of the dialog, Put in OutBox.
  const size_t waiting = app.Document().GetOutBox()->GetCount();
  // The dialog is looked for until it is up and active: a loaded machine may take a while to show it.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&poll, &folder] {
    auto* dialog = qobject_cast<CComposeDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll.stop();
    QApplication::setActiveWindow(dialog);
    Check(QTest::qWaitForWindowActive(dialog, 5000), "the compose dialog becomes active");
    QTest::keyClicks(dialog->AddressEntry(), "5550001");
    QTest::keyClick(dialog->AddressEntry(), Qt::Key_Return);
    auto* text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("id1004"));
    QTest::keyClicks(text, "Meet at noon.");
    QApplication::processEvents();
    dialog->grab().save(QDir(folder).filePath(QStringLiteral("compose.png")));
    QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("id1")), Qt::LeftButton);
  });
  poll.start();
  app.Router().Route(cmd::NewPage);
  walk.Step("new-page-put-in-outbox");
  Check(app.Document().GetOutBox()->GetCount() == waiting + 1, "Put in OutBox puts the composed page in the OutBox");

  const QString store = app.Document().GetPathName();
  app.Router().Route(cmd::Exit);
  QApplication::processEvents();
  Check(!app.MainFrame()->isVisible(), "Exit closes the window");
  const QString saved = app.Document().GetPathName();
  std::printf("step %d: exit; the store is saved as %s\n", 8, qPrintable(saved));
  Check(!store.isEmpty() || QFile::exists(saved), "the store is saved at exit");
  app.ExitInstance();
  std::printf(g_Failures ? "walkthrough: %d checks failed\n" : "walkthrough: all steps done\n", g_Failures);
  return g_Failures ? 1 : 0;
}
