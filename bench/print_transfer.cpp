// Pages per second printing 1,000 sent messages with events to PDF, beside the same layout on the recording
// sink; copy and paste of 10,000 records, beside writing and reading their record list alone. One run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QMimeData>
#include <QPrinter>
#include <QTemporaryDir>

#include "data/address.h"
#include "data/event1.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "data/transfer.h"
#include "print/messageprint.h"
#include "print/recordingsink.h"
#include "ui/printsink.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Builds n messages with one recipient and four events each, so 1,000 messages carry 4,000 events.
// The caller owns them through the returned vector and must keep it alive while raw pointers to
// them are in use.
std::vector<std::unique_ptr<COutMessage>> SentPages(int n) {
  std::vector<std::unique_ptr<COutMessage>> out;
  for (int i = 0; i < n; ++i) {
    auto m = std::make_unique<COutMessage>();
    m->SetNumber(i);
    m->SetText(QStringLiteral("Page %1: the meeting moves to the third floor at two o'clock; please bring the "
                              "figures for the second quarter and the plan for the new office.\nThanks.")
                   .arg(i));
    m->GetRecipients()->AddTail(std::make_unique<CAddress>(1, QStringLiteral("1234567")));
    for (int type = 1; type <= 4; ++type) {
      auto e = std::make_unique<CEvent1>();
      e->SetType(type);
      // Only the event of type 4 carries a reply; types 1 to 3 get an empty string.
      e->SetReply(type == 4 ? QStringLiteral("On my way, see you there") : QString());
      e->GetRecipient()->SetAddress(QStringLiteral("1234567"));
      m->GetEvents()->AddTail(std::move(e));
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  MemoryProfile settings;
  ScopedProfile scoped(settings);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  const auto pages = SentPages(1000);
  // These pointers are borrowed from pages, which therefore has to outlive every use of the
  // layout.
  std::vector<const COutMessage*> list;
  for (const auto& m : pages) list.push_back(m.get());
  // One function serves both the printer and the recording sink, so the two timings differ in
  // where the output goes and not in what is laid out.
  const auto layout = [&](PageModel& page) { PrintSentItems(page, list, PrintRange::All, LookupIn(nullptr)); };

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("sent.pdf"));
  // The grid is measured on the configured printer and later sizes the recording sink, so both
  // runs break the text on the same columns and rows. It is taken before the clock starts.
  const PageGrid grid = MeasurePage(printer);
  auto start = Clock::now();
  if (!PrintLayout(printer, kSentItemsPrintName, kMessagePrintLineOffset, layout)) return 1;
  const double pdf = Seconds(start);
  start = Clock::now();
  // The sink stores the page output without producing a PDF, which shows how much of the time is
  // the layout itself.
  RecordingSink sink(grid.columns, grid.rows);
  PageModel page(sink, kMessagePrintLineOffset);
  layout(page);
  const double recorded = Seconds(start);
  // Both rates divide by the recording sink's page count, which relies on the two runs sharing the
  // grid, the line offset and the layout.
  std::printf("print 1000 messages, %d pages: PDF %.0f pages/s, recording sink %.0f pages/s\n", sink.Pages(),
              sink.Pages() / pdf, sink.Pages() / recorded);

  const auto many = SentPages(10000);
  // The same 10,000 messages are listed twice because CopyData takes message pointers and
  // WriteRecordList takes CObject pointers. Filling the lists here keeps that work out of both
  // timings.
  std::vector<const COutMessage*> records;
  std::vector<const CObject*> objects;
  for (const auto& m : many) {
    records.push_back(m.get());
    objects.push_back(m.get());
  }
  start = Clock::now();
  const std::unique_ptr<QMimeData> data = CopyData(Folder::SentItems, records);
  const double copy = Seconds(start);
  start = Clock::now();
  // This writes the records without the clipboard data around them, so the difference from the
  // copy time is what the rest of CopyData costs.
  const std::string bytes = WriteRecordList(objects);
  const double write = Seconds(start);
  CTolvarDoc doc;
  // The lists are created before the clock starts, so the paste time covers only adding records to
  // a document that is ready for them.
  doc.CreateLists();
  start = Clock::now();
  const TransferResult pasted = PasteRecords(doc, *data, false);
  const double paste = Seconds(start);
  start = Clock::now();
  // The input is the list written above and not the copied data, so this times the reading alone,
  // with no document to fill.
  const RecordListRead read = ReadRecordList(bytes, kClassOutMessage);
  const double readOnly = Seconds(start);
  // The figures are printed only if the paste added all 10,000 records and the plain read returned
  // a list; otherwise the times would describe incomplete work.
  if (pasted.added != many.size() || !read.records) return 1;
  std::printf(
      "10000 records, %zu bytes: copy %.1f ms (record list alone %.1f ms), paste %.1f ms (read alone %.1f ms)\n",
      bytes.size(), copy * 1e3, write * 1e3, paste * 1e3, readOnly * 1e3);
  return 0;
}
