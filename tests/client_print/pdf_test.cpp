// Printing to PDF through the painter sink, read back with poppler: title, pages, and each word at its line
// and column.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "print/messageprint.h"
#include "print/recordingsink.h"
#include "records.h"
#include "ui/printsink.h"

namespace {

// Prints message lists to a PDF and checks that the file holds the same words in the same cells as
// a recorded run of the layout. Print fills grid, expected and pages and writes out.pdf, so it has
// to come before Info and PdfWords, which read that file through poppler's tools. PdfWords turns
// positions in points back into lines and columns with the measured grid. ExpectSameWords then
// compares both lists as Word values, where equality includes the text.
struct Word {
  int page, line, column;
  QString text;
  bool operator==(const Word&) const = default;
  // Orders by position alone, so words in the same cell count as equal here and stable_sort keeps
  // them in the order they were found.
  bool operator<(const Word& o) const { return std::tie(page, line, column) < std::tie(o.page, o.line, o.column); }
};

std::ostream& operator<<(std::ostream& os, const Word& w) {
  return os << w.page << " " << w.line << ":" << w.column << " " << w.text.toStdString();
}

// The words one list has and the other lacks, for a readable failure.
// Poppler may read a line's far columns as a block of their own, so both lists are taken in page order.
void ExpectSameWords(std::vector<Word> found, std::vector<Word> expected) {
  std::stable_sort(found.begin(), found.end());
  std::stable_sort(expected.begin(), expected.end());
  // After the loop i is the first differing index, or the length of the shorter list when that
  // list is a prefix of the other; the missing side is then reported as "nothing".
  size_t i = 0;
  while (i < found.size() && i < expected.size() && found[i] == expected[i]) ++i;
  if (i < found.size() || i < expected.size())
    ADD_FAILURE() << "first difference at word " << i << ": found "
                  << (i < found.size() ? ::testing::PrintToString(found[i]) : "nothing") << ", expected "
                  << (i < expected.size() ? ::testing::PrintToString(expected[i]) : "nothing");
}

// The words that the recorded lines hold, each at its own column.
std::vector<Word> WordsOf(const RecordingSink& sink) {
  std::vector<Word> out;
  for (const auto& item : sink.Items()) {
    if (item.rule) continue;
    qsizetype start = -1;
    // Runs one step past the end so that a word reaching the end of the text is also stored. With
    // column 5 and text "ab cd", "ab" is stored at column 5 when i is 2, and "cd" at column 8 when
    // i is 5. The size test comes first, so item.text[i] is not read at the end.
    for (qsizetype i = 0; i <= item.text.size(); ++i) {
      const bool blank = i == item.text.size() || item.text[i] == u' ';
      if (!blank && start < 0) start = i;
      if (blank && start >= 0) {
        out.push_back({item.page, item.line, item.column + static_cast<int>(start), item.text.mid(start, i - start)});
        start = -1;
      }
    }
  }
  return out;
}

// A tool that doesn't start, takes over 30 seconds or exits with a nonzero code adds a failure and
// gives an empty string. The test goes on, so callers must cope with empty output.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The ampersand is replaced last: "&amp;lt;" must become "&lt;", while replacing it first would
// turn it into "<".
QString Unescape(QString s) {
  return s.replace("&quot;", "\"")
      .replace("&apos;", "'")
      .replace("&lt;", "<")
      .replace("&gt;", ">")
      .replace("&amp;", "&");
}

class PdfTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Path("out.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
  }

  // Prints the layout to PDF and the same layout on a recording sink of the printer's grid.
  void Print(const QString& name, const std::function<void(PageModel&)>& layout) {
    // Measured after SetUp has set format and paper, since the same grid sizes the recording sink
    // here and the cells in PdfWords.
    grid = MeasurePage(printer);
    // A failed assertion leaves only Print, not the test that called it; expected then stays empty
    // and pages 0.
    ASSERT_TRUE(PrintLayout(printer, name, kMessagePrintLineOffset, layout));
    RecordingSink sink(grid.columns, grid.rows);
    PageModel page(sink, kMessagePrintLineOffset);
    // The layout runs again here, so a layout passed to Print must give the same output each time.
    // Equal rows, columns and line offset make the page breaks fall alike.
    layout(page);
    expected = WordsOf(sink);
    pages = sink.Pages();
  }

  // The key goes into the pattern as it is, and the multiline option lets ^ and $ match at each
  // line. A missing key gives a null string, which toInt reads as 0.
  QString Info(const QString& key) {
    const QString info = RunTool("pdfinfo", {Path("out.pdf")});
    const auto m = QRegularExpression("^" + key + ":\\s*(.*)$", QRegularExpression::MultilineOption).match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
  }

  // The words poppler finds, placed on the grid from their top left corner within the printable area.
  std::vector<Word> PdfWords() {
    const QString html = RunTool("pdftotext", {"-bbox", Path("out.pdf"), "-"});
    const QRectF area = printer.pageLayout().paintRect(QPageLayout::Point);
    // Turns printer dots into points, 72 to the inch. At 1200 dots per inch the scale is 0.06, so
    // a character 100 dots wide takes 6 points.
    const double scale = 72.0 / printer.resolution();
    const double w = grid.charWidth * scale, h = grid.lineHeight * scale;
    std::vector<Word> out;
    int page = 0;
    static const QRegularExpression word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
    for (const QString& line : html.split(u'\n')) {
      // Starts from 0 and steps at each page element, so words on the first page get page 1, as in
      // the expected titles.
      if (line.contains("<page ")) ++page;
      const auto m = word.match(line);
      if (!m.hasMatch()) continue;
      // With a left margin of 12 points and 6-point characters, xMin 252 gives (252 - 12) / 6 =
      // column 40.
      const double col = (m.captured(1).toDouble() - area.left()) / w;
      const double row = (m.captured(2).toDouble() - area.top()) / h;
      // Rounding alone would hide a drift, so the distance to the nearest cell is checked first;
      // the word is still added when it is too far off.
      EXPECT_NEAR(col, std::round(col), 0.25) << line.toStdString();
      EXPECT_NEAR(row, std::round(row), 0.35) << line.toStdString();
      out.push_back(
          {page, static_cast<int>(std::lround(row)), static_cast<int>(std::lround(col)), Unescape(m.captured(3))});
    }
    return out;
  }

  QPrinter printer{QPrinter::HighResolution};
  PageGrid grid{};
  std::vector<Word> expected;
  int pages = 0;
};

TEST_F(PdfTest, InBoxAllPrintsEveryMessageOverPages) {
  std::vector<std::unique_ptr<CInMessage>> records;
  for (int i = 0; i < 30; ++i)
    records.push_back(InMessage(QStringLiteral("Message %1 reads on over a line that is long enough to need a break "
                                               "somewhere near the right edge of the page.\nAnd a second line.")
                                    .arg(i),
                                QStringLiteral("55%1").arg(i)));
  // Holds plain pointers; records owns the messages and has to outlive the printing.
  std::vector<const CInMessage*> list;
  for (const auto& r : records) list.push_back(r.get());
  Print(kInBoxPrintName, [&](PageModel& page) { PrintInBox(page, list, PrintRange::All, LookupIn(nullptr)); });
  // With fewer than two pages the test would not cover a page break.
  ASSERT_GE(pages, 2);
  EXPECT_EQ(Info("Title"), "InBox");
  EXPECT_EQ(Info("Pages").toInt(), pages);
  const std::vector<Word> found = PdfWords();
  ASSERT_FALSE(found.empty());
  // Looks at poppler's own order; ExpectSameWords sorts copies and leaves found as it is.
  EXPECT_EQ(found.front(), (Word{1, 0, 40, "InBox"}));
  ExpectSameWords(found, expected);
}

TEST_F(PdfTest, SentItemsSelectionPrintsHeadersBodiesAndEvents) {
  auto first = OutMessage(QStringLiteral("Meeting at noon"), 41);
  AddEvent(*first, 1, QStringLiteral("555"));
  AddEvent(*first, 2, QStringLiteral("555"));
  // The test's last check looks for this reply's final word together with the closing quote
  // printed after it.
  AddEvent(*first, 4, QStringLiteral("555"),
           QStringLiteral("A reply long enough to run past the right edge of the page, so that it goes on at "
                          "column nine on the following lines instead of being cut off"));
  auto second = OutMessage(QStringLiteral("Second"), 42);
  AddEvent(*second, 3, QStringLiteral("666"));
  Print(kSentItemsPrintName, [&](PageModel& page) {
    PrintSentItems(page, {first.get(), second.get()}, PrintRange::Selection, LookupIn(nullptr));
  });
  EXPECT_EQ(Info("Title"), "OutBox");
  EXPECT_EQ(Info("Pages").toInt(), 1);
  const std::vector<Word> found = PdfWords();
  // Guards the indexing of found below.
  ASSERT_GE(found.size(), 4u);
  EXPECT_EQ(found[0], (Word{1, 0, 35, "OutBox"}));
  EXPECT_EQ(found[1], (Word{1, 3, 5, "MsgNumber"}));
  ExpectSameWords(found, expected);
  // The reply's end is printed at column 9.
  EXPECT_NE(std::find_if(found.begin(), found.end(), [](const Word& w) { return w.text == "off\"" && w.column >= 9; }),
            found.end());
}

}  // namespace
