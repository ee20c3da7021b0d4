// Benchmark: open and save of a large message store beside reading and writing the file's bytes, with the
// peak memory of each step; then the address book the same way. Each ratio is printed beside its limit.
// bench_store [FOLDER] [MESSAGES] [ENTRIES] [REPEATS]: the files stay in FOLDER when one is given.
// Opening and reading run in a fresh process each time (bench_store --step STEP PATH COUNT), so memory that
// an earlier step freed, and that the allocator keeps, neither hides nor adds page faults.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/atomicfile.h"
#include "data/event1.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/person.h"
#include "data/profile.h"

namespace {

long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// The best of the repeats: the shortest time, and the least resident memory the step added at its peak.
struct Figure {
  double ms = 1e300;
  double peakMiB = 1e300;
};

int g_repeats = 5;

// Runs `body` g_repeats times. What it returns lives until the time and the peak are taken, so a step that
// builds something is measured with its result in memory and without its destruction.
template <class F>
Figure Measure(const char* name, F body) {
  Figure fig;
  for (int i = 0; i < g_repeats; ++i) {
    malloc_trim(0);  // memory freed by earlier steps leaves the resident set
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the present size
    const long before = StatusKb("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    [[maybe_unused]] auto result = body();
    const auto t1 = std::chrono::steady_clock::now();
    const long peak = StatusKb("VmHWM:");
    fig.ms = std::min(fig.ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
    fig.peakMiB = std::min(fig.peakMiB, (peak - before) / 1024.0);
  }
  std::printf("%-32s %9.1f ms   peak +%7.1f MiB\n", name, fig.ms, fig.peakMiB);
  return fig;
}

// One figure from one run of `body` in this process.
template <class F>
Figure MeasureOnce(F body) {
  const long before = StatusKb("VmRSS:");
  const auto t0 = std::chrono::steady_clock::now();
  [[maybe_unused]] auto result = body();
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(), (StatusKb("VmHWM:") - before) / 1024.0};
}

// Runs `bench_store --step STEP PATH COUNT` g_repeats times; each run prints its time and peak.
Figure MeasureFresh(const char* name, const char* step, const QString& path, int count) {
  Figure fig;
  const std::string pathArg = path.toStdString();
  const std::string countArg = std::to_string(count);
  for (int i = 0; i < g_repeats; ++i) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid < 0) std::exit(1);
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl("/proc/self/exe", "bench_store", "--step", step, pathArg.c_str(), countArg.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buf[128] = {};
    const ssize_t got = read(out[0], buf, sizeof buf - 1);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double ms, peakMiB;
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(buf, "%lf %lf", &ms, &peakMiB) != 2) {
      std::fprintf(stderr, "step %s failed\n", step);
      std::exit(1);
    }
    fig.ms = std::min(fig.ms, ms);
    fig.peakMiB = std::min(fig.peakMiB, peakMiB);
  }
  std::printf("%-32s %9.1f ms   peak +%7.1f MiB\n", name, fig.ms, fig.peakMiB);
  return fig;
}

std::string ReadBytes(const QString& path) {
  std::string bytes;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::exit(1);
  bytes.resize(static_cast<size_t>(f.size()));
  if (f.read(bytes.data(), f.size()) != f.size()) std::exit(1);
  return bytes;
}

// Writes the bytes the way a save does: a temporary file, flushed to the disk, renamed over the path.
bool WriteBytes(const QString& path, const std::string& bytes) {
  QString error;
  return ReplaceFile(
      path, [&](std::FILE* f, QString&) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); },
      error);
}

double MiB(qint64 bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void Ratio(const char* name, double value, double limit) {
  std::printf("%-32s %9.2f   limit %4.1f   %s\n", name, value, limit, value <= limit ? "ok" : "OVER");
}

void Info(const char* name, double value) { std::printf("%-32s %9.2f\n", name, value); }

std::unique_ptr<CAddress> Addr(const QString& text, int32_t type) { return std::make_unique<CAddress>(type, text); }

// Pages with fixed times, so the same build writes the same bytes run after run.
void FillSentItems(CObList& list, int messages) {
  for (int i = messages - 1; i >= 0; --i) {
    auto m = std::make_unique<COutMessage>();
    m->SetText(QStringLiteral("Page number %1: please call the office when you can.").arg(i));
    m->SetMsgID(QStringLiteral("ID%1").arg(i));
    m->SetNumber(i);
    m->SetTime(1600000000 + i);
    m->GetResponses()->Add(QStringLiteral("Yes"));
    m->GetRecipients()->AddTail(Addr(QString::number(5550000 + i), 1));
    m->GetRecipients()->AddTail(Addr(QStringLiteral("user%1@example.com").arg(i), 3));
    for (int type : {1, 2}) {
      auto e = std::make_unique<CEvent1>();
      e->SetType(type);
      e->SetTime(1600000000 + i + type);
      e->GetRecipient()->SetAddress(QString::number(5550000 + i));
      m->GetEvents()->AddTail(std::move(e));
    }
    list.AddTail(std::move(m));  // newest first
  }
}

void StoreBench(const QString& folder, int messages) {
  const QString store = QDir(folder).filePath("bench.pag");
  const QString copy = QDir(folder).filePath("bench-bytes.pag");
  Figure save;
  {
    CTolvarDoc doc;
    doc.OnNewDocument();
    FillSentItems(*doc.GetSentItems(), messages);
    save = Measure("save store", [&] {
      if (!doc.DoSave(store)) std::exit(1);
      return 0;
    });
  }
  const qint64 size = QFile(store).size();
  std::printf("store file: %lld bytes, %d pages with 2 recipients and 2 events each, %.0f bytes a page\n",
              static_cast<long long>(size), messages, static_cast<double>(size) / messages);
  const std::string bytes = ReadBytes(store);
  const Figure write = Measure("write the store file's bytes", [&] {
    if (!WriteBytes(copy, bytes)) std::exit(1);
    return 0;
  });
  const Figure read = MeasureFresh("read the store file's bytes", "read", store, 0);
  const Figure open = MeasureFresh("open store", "open", store, messages);

  Ratio("open / read bytes", open.ms / read.ms, 5);
  Ratio("save / write bytes", save.ms / write.ms, 5);
  Ratio("open peak / file size", open.peakMiB / MiB(size), 3);
  Ratio("save peak / file size", save.peakMiB / MiB(size), 3);
  Info("open memory a page (bytes)", open.peakMiB * 1024 * 1024 / messages);
}

void BookBench(const QString& folder, int entries) {
  const QString book = QDir(folder).filePath("Address Book");
  CAddressBook b;
  for (int i = 0; i < entries; ++i) {
    auto p = std::make_unique<CPerson>();
    p->SetName(QStringLiteral("Person %1").arg(i, 6, 10, QLatin1Char('0')));
    p->GetAddresses()->AddTail(Addr(QString::number(7000000 + i), 1));
    p->GetAddresses()->AddTail(Addr(QStringLiteral("p%1@example.com").arg(i), 3));
    b.GetEntries()->AddTail(std::move(p));  // already in name order
  }
  Measure("save address book", [&] {
    if (!b.Save(book)) std::exit(1);
    return 0;
  });
  const qint64 size = QFile(book).size();
  std::printf("address book file: %lld bytes, %d entries with 2 addresses each\n", static_cast<long long>(size),
              entries);
  const Figure read = MeasureFresh("read the address book's bytes", "read", book, 0);
  const Figure open = MeasureFresh("open address book", "book", book, entries);
  Info("book open / read bytes", open.ms / read.ms);
  Info("book open peak / file size", open.peakMiB / MiB(size));
}

// One step in this fresh process: prints its time and peak, or fails.
int RunStep(const std::string& step, const QString& path, int count) {
  Figure fig;
  if (step == "read") {
    fig = MeasureOnce([&] { return ReadBytes(path); });
  } else if (step == "open") {
    fig = MeasureOnce([&] {
      auto opened = std::make_unique<CTolvarDoc>();
      if (!opened->OnOpenDocument(path) || opened->GetSentItems()->GetCount() != static_cast<size_t>(count))
        std::exit(1);
      return opened;
    });
  } else if (step == "book") {
    fig = MeasureOnce([&] {
      auto opened = std::make_unique<CAddressBook>();
      if (!opened->Open(kSectionAddressBook, kEntryFileName) ||
          opened->GetEntries()->GetCount() != static_cast<size_t>(count))
        std::exit(1);
      return opened;
    });
  } else {
    return 2;
  }
  std::printf("%.3f %.3f\n", fig.ms, fig.peakMiB);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--step") {
    const QString path = QString::fromLocal8Bit(argv[3]);
    MemoryProfile profile;
    ScopedProfile scoped(profile);
    profile.WriteString(kSectionAddressBook, kEntryFileName, QFileInfo(path).dir().filePath("Address Book"));
    return RunStep(argv[2], path, std::atoi(argv[4]));
  }
  QTemporaryDir tmp;
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
  const int messages = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int entries = argc > 3 ? std::atoi(argv[3]) : 10000;
  g_repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  MemoryProfile profile;
  ScopedProfile scoped(profile);
  profile.WriteString(kSectionAddressBook, kEntryFileName, QDir(folder).filePath("Address Book"));
  StoreBench(folder, messages);
  BookBench(folder, entries);
  return 0;
}
