// Benchmark: open and save of a large message store and address book, beside reading the file's bytes.
// bench_store [FOLDER] [MESSAGES] [ENTRIES]; prints time and peak memory of each step.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <malloc.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/compoundfile.h"
#include "data/event1.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/person.h"
#include "data/profile.h"

namespace {

// Finds the line that begins with key and lets atol skip the blanks and stop at the unit, so
// "VmRSS:   2048 kB" gives 2048. The key must include the colon, since parsing starts right after
// it. Gives -1 when no line matches or the file can't be opened.
long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// Measures one step: wall time and the peak resident memory it added.
template <class F>
void Step(const char* name, F body) {
  malloc_trim(0);  // memory freed by earlier steps leaves the resident set
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the present size
  // Read after the peak is reset, so that the peak minus this value is what the step itself added.
  // The temporary stream above is closed at the end of its statement, so its write is done by now.
  const long before = StatusKb("VmRSS:");
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const auto t1 = std::chrono::steady_clock::now();
  // The high-water mark still counts memory that body took and freed again before it returned.
  const long peak = StatusKb("VmHWM:");
  std::printf("%-34s %9.1f ms   peak +%7.1f MiB\n", name, std::chrono::duration<double, std::milli>(t1 - t0).count(),
              (peak - before) / 1024.0);
}

std::unique_ptr<CAddress> Addr(const QString& text, int32_t type) { return std::make_unique<CAddress>(type, text); }

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir tmp;
  // Without a folder argument the files go to tmp, which is removed when main ends; a folder that
  // is given keeps them.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
  const int messages = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int entries = argc > 3 ? std::atoi(argv[3]) : 10000;
  MemoryProfile profile;
  ScopedProfile scoped(profile);
  // The same path as book below: the last step opens the address book through this setting, not
  // through a path.
  profile.WriteString(kSectionAddressBook, kEntryFileName, QDir(folder).filePath("Address Book"));
  const QString store = QDir(folder).filePath("bench.pag");
  const QString book = QDir(folder).filePath("Address Book");

  {
    // The block ends the document's life before the reading steps, so its records are not part of
    // their starting size.
    CTolvarDoc doc;
    doc.OnNewDocument();
    for (int i = 0; i < messages; ++i) {
      auto m = std::make_unique<COutMessage>();
      m->SetText(QStringLiteral("Page number %1: please call the office when you can.").arg(i));
      m->SetMsgID(QStringLiteral("ID%1").arg(i));
      m->SetNumber(i);
      m->GetResponses()->Add(QStringLiteral("Yes"));
      m->GetRecipients()->AddTail(Addr(QString::number(5550000 + i), 1));
      m->GetRecipients()->AddTail(Addr(QStringLiteral("user%1@example.com").arg(i), 3));
      for (int type : {1, 2}) {
        auto e = std::make_unique<CEvent1>();
        e->SetType(type);
        e->GetRecipient()->SetAddress(QString::number(5550000 + i));
        m->GetEvents()->AddTail(std::move(e));
      }
      doc.GetSentItems()->AddHead(std::move(m));
    }
    Step("save store", [&] {
      if (!doc.DoSave(store)) std::exit(1);
    });
  }
  std::printf("store file: %lld bytes, %d messages with 2 recipients and 2 events each\n",
              static_cast<long long>(QFile(store).size()), messages);
  Step("read the store file's bytes", [&] {
    QFile f(store);
    f.open(QIODevice::ReadOnly);
    // A store to a volatile must be carried out, so the size is really taken.
    volatile auto n = f.readAll().size();
    (void)n;
  });
  // Gets the stream out of the compound file without building records, a figure between the raw
  // read and the full open.
  Step("read the store's Contents stream", [&] {
    QString error;
    if (!compoundfile::ReadContents(store, error)) std::exit(1);
  });
  Step("open store", [&] {
    CTolvarDoc doc;
    // A wrong count ends the run, so a partial open is never reported as a time.
    if (!doc.OnOpenDocument(store) || doc.GetSentItems()->GetCount() != static_cast<size_t>(messages)) std::exit(1);
  });

  {
    CAddressBook b;
    for (int i = 0; i < entries; ++i) {
      CPerson p;
      // Six digits with leading zeros make text order equal number order: "Person 000009" comes
      // before "Person 000010". This holds up to 999999.
      p.SetName(QStringLiteral("Person %1").arg(i, 6, 10, QLatin1Char('0')));
      p.GetAddresses()->AddTail(Addr(QString::number(7000000 + i), 1));
      p.GetAddresses()->AddTail(Addr(QStringLiteral("p%1@example.com").arg(i), 3));
      b.GetEntries()->AddTail(std::make_unique<CPerson>(p));  // already in name order
    }
    Step("save address book", [&] {
      if (!b.Save(book)) std::exit(1);
    });
  }
  std::printf("address book file: %lld bytes, %d entries with 2 addresses each\n",
              static_cast<long long>(QFile(book).size()), entries);
  Step("read the address book's bytes", [&] {
    QFile f(book);
    f.open(QIODevice::ReadOnly);
    volatile auto n = f.readAll().size();
    (void)n;
  });
  Step("open address book", [&] {
    CAddressBook b;
    if (!b.Open(kSectionAddressBook, kEntryFileName) || b.GetEntries()->GetCount() != static_cast<size_t>(entries))
      std::exit(1);
  });
  return 0;
}
