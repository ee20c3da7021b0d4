// The InBox view over 100,000 messages: a refill until the rows are painted, sorts by Text and by Time, and
// the memory per message, beside a bare QTableView over the same strings and the store's open time. One run.
#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "data/inmessage.h"
#include "data/profile.h"
#include "framework/commandrouter.h"
#include "framework/documentseams.h"
#include "framework/storedocument.h"
#include "models/foldermodel.h"
#include "ui/inboxview.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 100000;

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Resident memory in kB.
long ResidentKb() {
  // The kernel pads the number after the "VmRSS:" label; strtol skips the blanks and stops at the
  // unit. Without such a line the result is 0.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Stands in for the dialogs and sending that the document asks for, so the run never stops for a
// user; both path questions get an empty string.
class NoSeams : public DocumentSeams {
 public:
  int Compose(COutMessage&, CAddressBook*) override { return 2; }
  void Options(CAddressBook*) override {}
  void EditAddressBook(CAddressBook*) override {}
  void SendNow(COutMessage*) override {}
  QString AskOpenPath() override { return {}; }
  QString AskSavePath(const QString&, bool) override { return {}; }
};

// The same cells as plain strings.
class StringTable : public QAbstractTableModel {
 public:
  // Takes the finished strings by value and moves them in, so the bare view is timed without the
  // cost of making its cell texts.
  explicit StringTable(std::vector<std::array<QString, 4>> rows) : rows_(std::move(rows)) {}
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(rows_.size()); }
  int columnCount(const QModelIndex& = {}) const override { return 4; }
  QVariant data(const QModelIndex& i, int role) const override {
    return role == Qt::DisplayRole ? QVariant(rows_[static_cast<size_t>(i.row())][static_cast<size_t>(i.column())])
                                   : QVariant();
  }

 private:
  std::vector<std::array<QString, 4>> rows_;
};

// repaint draws at once, and processEvents then delivers what is still queued, such as a delayed
// layout. Timings that end after this call therefore include the drawing, not just the model's
// change.
void Paint(QWidget& view) {
  view.repaint();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  // Must run before QApplication, which picks its platform when constructed. The final 0 keeps a
  // value already set in the environment, so the benchmark can also be run on a real display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  MemoryProfile settings;
  ScopedProfile scoped(settings);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  CommandRouter router;
  NoSeams seams;
  StoreDocument doc(router, seams);
  doc.CreateLists();
  // Taken once the empty lists exist, so the growth up to the next reading comes from the
  // messages.
  const long before = ResidentKb();
  for (int i = 0; i < kMessages; ++i) {
    auto m = std::make_unique<CInMessage>();
    m->SetText(QStringLiteral("Message %1: call the office about the %2 delivery before noon").arg(i).arg(i % 977));
    m->GetSender()->SetAddress(QString::number(5550000 + i % 10000));
    m->SetSenderID(QStringLiteral("Sender %1").arg(i % 300));
    m->SetMsgID(QStringLiteral("ID%1").arg(i));
    // The product peaks at 99999 * 37 = 3699963, below the modulus, so the times are distinct and
    // rise by 37 from one message to the next.
    m->SetTime(900000000 + static_cast<int64_t>(i) * 37 % 5000000);
    doc.GetInBox()->AddTail(std::move(m));
  }
  const long records = ResidentKb();

  CInBoxView view(doc);
  view.resize(800, 600);
  view.show();
  // The first fill and paint happen before the clock starts, so the refill below measures an
  // update of a view that is already showing.
  view.OnInitialUpdate();
  Paint(view);
  auto start = Clock::now();
  doc.UpdateAllViews(nullptr, 0);
  Paint(view);
  const double refill = Ms(start);
  // Read before the sorts and the copied cell texts, which would otherwise be counted as memory of
  // the view's rows.
  const long withView = ResidentKb();
  start = Clock::now();
  view.Model()->Sort(0, false);
  Paint(view);
  const double byText = Ms(start);
  start = Clock::now();
  view.Model()->Sort(3, false);
  Paint(view);
  const double byTime = Ms(start);

  // The texts are read through the model, in its present row order, and timed apart so that their
  // cost can be told from the bare view's own.
  start = Clock::now();
  std::vector<std::array<QString, 4>> cells;
  cells.reserve(kMessages);
  FolderModel* m = view.Model();
  for (int r = 0; r < m->rowCount(); ++r)
    cells.push_back({m->index(r, 0).data().toString(), m->index(r, 1).data().toString(),
                     m->index(r, 2).data().toString(), m->index(r, 3).data().toString()});
  const double cellTexts = Ms(start);
  // setModel takes no ownership, so the table is declared before the view and outlives it.
  StringTable table(std::move(cells));
  QTableView bare;
  bare.resize(800, 600);
  bare.show();
  start = Clock::now();
  bare.setModel(&table);
  Paint(bare);
  const double bareFill = Ms(start);

  // The save is not timed. The file is opened into a second document with no view attached, so the
  // figure covers loading alone.
  const QString path = dir.filePath("store.pag");
  if (!doc.DoSave(path)) return 1;
  CTolvarDoc reopened;
  start = Clock::now();
  if (!reopened.OnOpenDocument(path)) return 1;
  const double open = Ms(start);

  std::printf("%d InBox messages\n", kMessages);
  std::printf("refill to painted rows %.0f ms; bare QTableView over the same strings %.0f ms (making them %.0f ms)\n",
              refill, bareFill, cellTexts);
  std::printf("sort by Text %.0f ms, by Time %.0f ms; the store's open %.0f ms\n", byText, byTime, open);
  // Kilobytes over all messages become bytes for one: a growth of 50000 kB would print as 50000 *
  // 1024 / 100000 = 512 bytes.
  std::printf("memory per message: records %.0f bytes, the view's rows %.0f bytes\n",
              (records - before) * 1024.0 / kMessages, (withView - records) * 1024.0 / kMessages);
  return 0;
}
