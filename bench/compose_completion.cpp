// The recipient entry over a 10,000-entry address book: time per typed character and per Enter, beside a
// plain scan of the same names and addresses. One run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QTest>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"
#include "data/profile.h"
#include "ui/addressedit.h"
#include "ui/addresssink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntries = 10000;
constexpr int kRounds = 200;

double Micros(Clock::time_point start, int n) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

class Discard : public AddressSink {
 public:
  int taken = 0;
  bool OnAddressAdd(std::unique_ptr<CAddress>&) override { return ++taken, false; }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  MemoryProfile settings;
  ScopedProfile scoped(settings);

  CAddressBook book;
  book.OnNewDocument();
  std::vector<QString> names;
  std::vector<QString> pins;
  for (int i = 0; i < kEntries; ++i) {
    auto person = std::make_unique<CPerson>();
    names.push_back(QStringLiteral("Person %1").arg(i, 5, 10, QLatin1Char('0')));
    pins.push_back(QString::number(5000000 + i));
    person->SetName(names.back());
    person->Addresses().AddTail(std::make_unique<CAddress>(1, pins.back()));
    book.GetEntries()->AddTail(std::move(person));
  }
  Discard sink;
  CAddressEdit edit;
  edit.SetBook(&book);
  edit.SetOwner(&sink);

  // A character no name continues walks the whole book before it is typed.
  auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    edit.setText(QStringLiteral("Person 1"));
    edit.setCursorPosition(8);
    QTest::keyClick(&edit, Qt::Key_X);
  }
  const double typed = Micros(start, kRounds);
  start = Clock::now();
  int found = 0;
  for (int i = 0; i < kRounds; ++i) {
    const QString prefix = QStringLiteral("person 1x");
    for (const QString& n : names) found += n.size() >= prefix.size() && n.left(prefix.size()).toLower() == prefix;
  }
  const double scanNames = Micros(start, kRounds);

  // Enter with the last entry's PIN typed walks every address of the book.
  start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    edit.setText(pins.back());
    QTest::keyClick(&edit, Qt::Key_Return);
  }
  const double enter = Micros(start, kRounds);
  start = Clock::now();
  for (int i = 0; i < kRounds; ++i)
    for (const QString& p : pins) found += p == pins.back();
  const double scanPins = Micros(start, kRounds);
  if (sink.taken != kRounds || found != kRounds) return 1;

  std::printf("%d entries: typed character %.0f us (plain scan of the names %.0f us), Enter %.0f us (plain scan of "
              "the addresses %.0f us)\n",
              kEntries, typed, scanNames, enter, scanPins);
  return 0;
}
