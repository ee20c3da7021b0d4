// Benchmark: from exec to the first painted main window of tolvar3's start-up, with an empty store and with
// a large one, beside a bare QMainWindow program and beside opening that store alone; peak memory of each.
// bench_client_start [MESSAGES]  (default 100000); runs each start 5 times and prints the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>

#include "app/tolvarapp.h"
#include "data/address.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "ui/mainframe.h"
#include "zelhooks.h"

namespace {

// The resident high-water mark of this program image (unlike getrusage's, it does not carry over exec).
long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The wanted line looks like "VmHWM:   51234 kB". Skipping the 6 characters of the label leaves
  // atol to pass over the blanks and stop at the unit, giving 51234.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  // Without such a line the peak is reported as -1.
  return -1;
}

// Ends the process at the first paint of the watched window, printing the peak memory.
class FirstPaint : public QObject {
 public:
  // The filter sees the paint event before the window handles it. It leaves through _Exit, so no
  // destructors or exit handlers run and the time for closing down stays out of the picture.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      std::printf("painted %ld\n", PeakKb());
      // _Exit does not flush stdio, and output to a pipe is buffered, so without this the parent
      // would never receive the line.
      std::fflush(stdout);
      std::_Exit(0);
    }
    return false;
  }
};

// Runs as the timed process. Mode "bare" shows an empty QMainWindow, and any other mode starts the
// application. In both, the event loop runs until the watcher ends the process, so the normal
// return is not the expected way out.
int Child(int argc, char** argv, const QString& mode, const QString& folder) {
  QApplication app(argc, argv);
  FirstPaint watcher;
  if (mode == "bare") {
    QMainWindow window;
    window.installEventFilter(&watcher);
    window.resize(640, 400);
    window.show();
    return QApplication::exec();
  }
  // Nobody is there to answer a message box during a benchmark. The hook answers IDOK at once and
  // sends the text to stderr, which the parent prints if no paint arrives.
  zel::SetMessageBoxHook([](HWND, const std::string& text, const std::string&, DWORD) {
    std::fprintf(stderr, "message box: %s\n", text.c_str());
    return IDOK;
  });
  StartupOptions options;
  options.engineDir = QApplication::applicationDirPath();
  options.runtimeDir = folder;
  CTolvarApp tolvar(options);
  if (!tolvar.InitInstance()) return 1;
  // The main window is only reachable after InitInstance, so the filter may come after a first
  // paint. The update call asks for another one that the watcher will see.
  tolvar.MainFrame()->installEventFilter(&watcher);
  tolvar.MainFrame()->update();
  return QApplication::exec();
}

// Median milliseconds from exec to the child's first paint, and its peak memory in KB.
std::pair<double, long> TimeStart(const QString& self, const QString& mode, const QString& folder,
                                  const QString& registry) {
  std::vector<double> ms;
  long peak = 0;
  for (int run = 0; run < 5; ++run) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The command line does not name the store. The registry file given here is what distinguishes
    // the large start from the empty one.
    env.insert("ZEL_REGISTRY", registry);
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(folder);
    QElapsedTimer timer;
    // The clock starts before the process is launched, so loading the program and its libraries
    // counts too.
    timer.start();
    child.start(self, {"--child", mode, folder});
    // The child writes to stdout only when it paints, so the first readable data marks that
    // moment. A child that exits early or stays silent for 60 seconds yields -1 for both figures.
    if (!child.waitForReadyRead(60000)) {
      std::fprintf(stderr, "%s: no paint: %s\n", qPrintable(mode), child.readAllStandardError().constData());
      return {-1, -1};
    }
    // The time is taken before the line is parsed and before the child is reaped, so neither is
    // counted.
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    const QByteArray line = child.readLine();
    // The line reads "painted 51234"; dropping its first 8 characters leaves the number. The
    // highest peak of the five runs is kept, not the median.
    peak = std::max(peak, line.mid(8).trimmed().toLong());
    // Waiting for the exit keeps one run from overlapping the next.
    child.waitForFinished();
  }
  std::sort(ms.begin(), ms.end());
  // With five sorted times the index is 5 / 2 = 2, the third value.
  return {ms[ms.size() / 2], peak};
}

}  // namespace

int main(int argc, char** argv) {
  // The program starts itself again as the child. This check must come before QCoreApplication is
  // created, since Child makes its own QApplication and a process may have only one application
  // object.
  if (argc == 4 && std::string(argv[1]) == "--child") return Child(argc, argv, argv[2], argv[3]);
  const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString store = dir.filePath("large.pag");
  {
    CTolvarDoc doc;
    doc.CreateLists();
    for (int i = 0; i < messages; ++i) {
      auto page = std::make_unique<COutMessage>();
      page->SetText(QStringLiteral("Page number %1, a line of ordinary length for a page.").arg(i));
      page->GetRecipients()->AddTail(std::make_unique<CAddress>(1, QStringLiteral("5551234")));
      doc.GetOutBox()->AddTail(std::move(page));
    }
    if (!doc.DoSave(store)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(store));
      return 1;
    }
  }
  QElapsedTimer timer;
  timer.start();
  {
    // The document is destroyed at the end of this block, before the timer is read, so openMs
    // includes tearing it down as well as opening it.
    CTolvarDoc doc;
    doc.OnOpenDocument(store);
  }
  const double openMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

  const QString self = QCoreApplication::applicationFilePath();
  // Each kind of start gets its own directory, so files left by one cannot affect another.
  auto folder = [&](const char* name) {
    const QString f = dir.filePath(name);
    QDir().mkpath(f);
    return f;
  };
  const QString emptyDir = folder("empty"), largeDir = folder("large"), bareDir = folder("bare");
  const QString largeRegistry = largeDir + "/registry.reg";
  {
    // The block closes the file, and so flushes it, before a child reads it. It lists the large
    // store as the first recent file.
    QFile reg(largeRegistry);
    reg.open(QIODevice::WriteOnly);
    reg.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Vorlan\\Tolvar 3.0\\Recent File List]\n\"File1\"=\"" +
              store.toLocal8Bit() + "\"\n");
  }
  // Only the large start has a registry file written for it; the paths given to the other two name
  // files not created here.
  const auto bare = TimeStart(self, "bare", bareDir, bareDir + "/registry.reg");
  const auto empty = TimeStart(self, "tolvar3", emptyDir, emptyDir + "/registry.reg");
  const auto large = TimeStart(self, "tolvar3", largeDir, largeRegistry);
  std::printf("exec to first painted window (median of 5), peak memory:\n");
  std::printf("  bare QMainWindow program        %8.1f ms  %7ld KB\n", bare.first, bare.second);
  std::printf("  tolvar3, empty store            %8.1f ms  %7ld KB\n", empty.first, empty.second);
  std::printf("  tolvar3, %d-message store   %8.1f ms  %7ld KB\n", messages, large.first, large.second);
  std::printf("  opening that store alone        %8.1f ms  (file %lld bytes)\n", openMs,
              static_cast<long long>(QFileInfo(store).size()));
  return 0;
}
