// A 10,000-entry address book: the dialog from its construction to painted trees, and one rename, beside
// opening the book from its file and a bare tree widget of the same names. One run.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"
#include "data/profile.h"
#include "ui/addressbookdlg.h"
#include "ui/addresstree.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Numbers are padded to five digits so that text order equals numeric order: 42 gives "Person
// 00042".
QString Name(int i) { return QStringLiteral("Person %1").arg(i, 5, 10, QChar(u'0')); }

}  // namespace

int main(int argc, char** argv) {
  // This has to come before QApplication, which picks its platform while it is constructed. The 0
  // leaves a value already set in the environment alone.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  MemoryProfile settings;
  ScopedProfile scoped(settings);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  constexpr int kEntries = 10000;
  const QString path = dir.filePath("book");
  {
    // The book that produces the file lives in its own block, so it is destroyed before any timing
    // starts.
    CAddressBook book;
    for (int i = 0; i < kEntries; ++i) {
      CPerson p;
      // Names are added in descending order, from "Person 09999" down to "Person 00000", so the
      // book is not filled in name order.
      p.SetName(Name(kEntries - 1 - i));
      p.Addresses().AddTail(std::make_unique<CAddress>(1, QString::number(5550000 + i)));
      // Entries 0, 3, 6 up to 9999 get a second address: 3,334 of them, which makes 13,334
      // addresses in all.
      if (i % 3 == 0) p.Addresses().AddTail(std::make_unique<CAddress>(3, QStringLiteral("p%1@x.org").arg(i)));
      book.AddEntry(&p, FALSE);
    }
    if (!book.Save(path)) return 1;
  }
  // Open below is given only the section and entry names, so the path must be in the profile
  // first.
  settings.WriteString(kSectionAddressBook, kEntryFileName, path);

  CAddressBook book;
  auto start = Clock::now();
  if (!book.Open(kSectionAddressBook, kEntryFileName)) return 1;
  const double open = Ms(start);

  start = Clock::now();
  CAddressBookDlg dialog(&book);
  dialog.resize(600, 400);
  dialog.show();
  QApplication::processEvents();
  // grab renders the dialog into a pixmap, which puts the cost of painting inside the measured
  // time.
  const QPixmap painted = dialog.grab();
  const double shown = Ms(start);

  CPerson* entry = static_cast<CPerson*>(book.GetEntries()->begin()->get());
  // The old name must be saved before SetName replaces it, because RenameEntry is given both the
  // entry and its former name.
  const QString old = entry->GetName();
  start = Clock::now();
  entry->SetName(QStringLiteral("Zz renamed"));
  CAddressBookTree::RenameEntry(book, entry, old);
  dialog.AddressTree()->Refresh();
  QApplication::processEvents();
  dialog.grab();
  const double rename = Ms(start);

  start = Clock::now();
  QTreeWidget bare;
  bare.resize(300, 400);
  for (int i = 0; i < kEntries; ++i) new QTreeWidgetItem(&bare, QStringList{Name(i)});
  bare.show();
  QApplication::processEvents();
  bare.grab();
  const double plain = Ms(start);

  // The times mean nothing if the dialog was not painted or its tree lacks rows, so either case
  // ends the run before any figures are printed.
  if (painted.isNull() || dialog.AddressTree()->topLevelItemCount() != kEntries) return 1;
  std::printf("address book of %d entries: dialog open to painted trees %.1f ms, rename %.1f ms; "
              "book open %.1f ms, bare tree of the names %.1f ms\n",
              kEntries, shown, rename, open, plain);
  return 0;
}
