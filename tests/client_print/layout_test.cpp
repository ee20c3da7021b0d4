// Message print layouts on the recording sink: wrapping, pages, headers, rules and delivery events.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/addressbook.h"
#include "print/messageprint.h"
#include "print/recordingsink.h"
#include "records.h"

namespace {

// Prints messages onto a RecordingSink and compares the drawn items, turned into strings, with
// expected ones. A sink gets its width and height, a PageModel on it keeps the current line, and
// the print functions draw through that model. Show turns real items into text and At, RuleAt and
// Expect build the expected side, so the two must keep the same format. The tests go from wrapping
// a body and an event line, through whole InBox and Sent Items printouts, to page breaks and very
// narrow pages.
std::string Show(const RecordingSink::Item& i) {
  return std::to_string(i.page) + " " + std::to_string(i.line) + ":" + std::to_string(i.column) + " " +
         (i.rule ? std::string("rule") : i.text.toStdString());
}

std::vector<std::string> Show(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& i : sink.Items()) out.push_back(Show(i));
  return out;
}

std::string At(int page, int line, int column, const QString& text) {
  return std::to_string(page) + " " + std::to_string(line) + ":" + std::to_string(column) + " " + text.toStdString();
}
std::string RuleAt(int page, int line, int column) { return At(page, line, column, QStringLiteral("rule")); }

QString Blanks(int n) { return QString(n, u' '); }

// Stands in for an address book with two names. An unknown address such as 111 is printed as it
// is.
const NameLookup kNames = [](const CAddress& a) {
  if (a.GetAddress() == u"7654321") return QStringLiteral("Bob (7654321)");
  if (a.GetAddress() == u"555") return QStringLiteral("Ann (555)");
  return a.GetAddress();
};

struct Piece {
  int line;
  int column;
  std::string text;
};

// Puts all pieces on page 1, so it suits only sinks tall enough to avoid a page break.
std::vector<std::string> Expect(const std::vector<Piece>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces) out.push_back(At(1, p.line, p.column, Q(p.text)));
  return out;
}

using LayoutTest = ClientTest;

// The search takes the last blank in its range and leaves it at the end of the line. With 9
// letters before it the blank is at index 9 and is used. With 8 it is at index 8, out of range, so
// the line is cut hard at 23: 8 letters, the blank and 14 more, which leaves 6.
TEST_F(LayoutTest, BodyWrapsAtBreaksThenAtABlankNearTheWidth) {
  // 30 columns: width 23 at column 7; a blank is searched from index 22 down to 9.
  const std::string a23 = Repeat('a', 23);
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<int, std::string>> lines;
    // Lines the page moved on, which can exceed the lines drawn: "one", an empty line and "two"
    // draw twice but advance 3.
    int advances;
  } cases[] = {
      {"exactly the width", a23, {{0, a23}}, 1},
      {"one more is broken", a23 + "a", {{0, a23}, {1, "a"}}, 2},
      {"no blanks cut every width", Repeat('a', 50), {{0, a23}, {1, a23}, {2, "aaaa"}}, 3},
      {"blank at width - 1 stays", Repeat('a', 22) + " " + Repeat('b', 10), {{0, Repeat('a', 22) + " "}, {1, Repeat('b', 10)}}, 2},
      {"blank at width begins the next", a23 + " bbbbb", {{0, a23}, {1, " bbbbb"}}, 2},
      {"last blank in the search", Repeat('a', 15) + " " + Repeat('b', 15), {{0, Repeat('a', 15) + " "}, {1, Repeat('b', 15)}}, 2},
      {"blank at the search's end", Repeat('a', 9) + " " + Repeat('b', 20), {{0, Repeat('a', 9) + " "}, {1, Repeat('b', 20)}}, 2},
      {"blank before the search: hard cut", Repeat('a', 8) + " " + Repeat('b', 20),
       {{0, Repeat('a', 8) + " " + Repeat('b', 14)}, {1, Repeat('b', 6)}}, 2},
      {"CR LF pairs", "one\r\ntwo", {{0, "one"}, {1, "two"}}, 2},
      {"an empty line", "one\r\n\r\ntwo", {{0, "one"}, {2, "two"}}, 3},
      {"ends with CR LF", "one\r\n", {{0, "one"}}, 1},
      {"long line before a break", Repeat('a', 30) + "\r\nxy", {{0, a23}, {1, Repeat('a', 7)}, {2, "xy"}}, 3},
      {"break right at the width", a23 + "\r\nxy", {{0, a23}, {1, "xy"}}, 2},
      {"empty", "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink(30, 100);
    PageModel page(sink, kMessagePrintLineOffset);
    PrintWrapped(page, Q(c.text));
    std::vector<Piece> pieces;
    for (const auto& [line, text] : c.lines) pieces.push_back({line, 7, text});
    EXPECT_EQ(Show(sink), Expect(pieces));
    EXPECT_EQ(page.Line(), c.advances);
  }
}

// Up to 34 characters go at column 0. In the table, 35 and 39 characters start at column 9, and
// from 40 on the first piece stands at column 6. For 80 letters that gives 33 and 33, and the last
// 14 go to column 9. Unlike in a body, the blank at a cut is dropped.
TEST_F(LayoutTest, EventLinesFitAtColumnZeroOrGoOnInPieces) {
  // 40 columns: a line fits in 34; pieces at column 6 hold 33; lines at column 9 hold 31.
  const struct {
    const char* name;
    std::string line;
    std::vector<Piece> pieces;
  } cases[] = {
      {"fits", Repeat('a', 34), {{0, 0, Repeat('a', 34)}}},
      {"unknown type: empty line", "", {{0, 0, ""}}},
      {"one piece, too long for column 9, goes on there", Repeat('a', 20) + " " + Repeat('b', 14),
       {{0, 9, Repeat('a', 20)}, {1, 9, Repeat('b', 14)}}},
      {"no blank, one column short of the width", Repeat('x', 39), {{0, 9, Repeat('x', 31)}, {1, 9, Repeat('x', 8)}}},
      {"two pieces that fit", Repeat('a', 30) + " " + Repeat('b', 9), {{0, 6, Repeat('a', 30)}, {1, 9, Repeat('b', 9)}}},
      {"no blanks: cut every 33", Repeat('x', 80),
       {{0, 6, Repeat('x', 33)}, {1, 6, Repeat('x', 33)}, {2, 9, Repeat('x', 14)}}},
      {"long reply goes on at column 9", Repeat('a', 10) + " " + Repeat('b', 30) + " " + Repeat('c', 30),
       {{0, 6, Repeat('a', 10)}, {1, 9, Repeat('b', 30)}, {2, 9, Repeat('c', 30)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink(40, 100);
    PageModel page(sink, kMessagePrintLineOffset);
    PrintEventLine(page, Q(c.line));
    EXPECT_EQ(Show(sink), Expect(c.pieces));
    EXPECT_EQ(page.Line(), static_cast<int>(c.pieces.size()));
  }
}

TEST_F(LayoutTest, EventLineTellsTypeRecipientReplyAndTheAddressBooksName) {
  CAddressBook book;
  book.AddToIndex(QStringLiteral("Ann"), CAddress(1, QStringLiteral("555")));
  const NameLookup names = LookupIn(&book);
  // Without an address book the lookup falls back to the bare address.
  EXPECT_EQ(LookupIn(nullptr)(CAddress(1, QStringLiteral("555"))), "555");
  COutMessage m;
  // Types 1 to 4 have a sentence; 0 and 9 are unknown and must give an empty line.
  for (int type : {1, 2, 3, 4, 0, 9}) AddEvent(m, type, QStringLiteral("555"), QStringLiteral("Yes"));
  const QString head = Blanks(7) + QStringLiteral("- ");
  const QStringList expected = {head + "Submitted to Ann (555) at %1.", head + "Delivered to Ann (555) at %1.",
                                head + "Read by Ann (555) at %1.", head + "Ann (555) replied \"Yes\" at %1.", "", ""};
  int i = 0;
  for (const auto& ob : *m.GetEvents()) {
    const auto& e = static_cast<const CEvent1&>(*ob);
    // The time is taken from the event itself, so the test does not depend on clock or time zone.
    // arg is called only where %1 exists, since Qt warns about a missing placeholder.
    EXPECT_EQ(EventLine(e, names), expected[i].contains(u'%') ? expected[i].arg(e.GetTimeText()) : expected[i])
        << "type " << e.GetType();
    ++i;
  }
}

TEST_F(LayoutTest, InBoxPrintsHeaderRuleBodyAndRulePerMessage) {
  auto m1 = InMessage(QStringLiteral("Call me\nat 5"));
  auto m2 = InMessage(QStringLiteral("Hi"), QStringLiteral("111"));
  for (auto [range, blanks] : {std::pair{PrintRange::All, 5}, std::pair{PrintRange::Selection, 12}}) {
    SCOPED_TRACE(blanks);
    RecordingSink sink(80, 60);
    PageModel page(sink, kMessagePrintLineOffset);
    PrintInBox(page, {m1.get(), nullptr, m2.get()}, range, kNames);
    const QString lead = Blanks(blanks) + QStringLiteral("Time/Date : ") + m1->GetTimeText() + Blanks(25) + "From : ";
    EXPECT_EQ(Show(sink), (std::vector<std::string>{
                              At(1, 0, 0, Blanks(40) + "InBox"), RuleAt(1, 2, 0),
                              At(1, 3, 0, lead + "Bob (7654321)"), RuleAt(1, 5, 5), At(1, 6, 7, "Call me"),
                              At(1, 7, 7, "at 5"), RuleAt(1, 9, 0),
                              At(1, 10, 0, lead + "111"), RuleAt(1, 12, 5), At(1, 13, 7, "Hi"), RuleAt(1, 15, 0)}));
    EXPECT_EQ(sink.Pages(), 1);
  }
}

TEST_F(LayoutTest, SentItemsPrintsNumberBodyRuleAndEvents) {
  auto m = OutMessage(QStringLiteral("Done"), -3);
  AddEvent(*m, 1, QStringLiteral("555"));
  AddEvent(*m, 4, QStringLiteral("555"), QStringLiteral("OK"));
  AddEvent(*m, 7, QStringLiteral("555"));
  auto plain = OutMessage(QString(), 12);
  for (auto [range, column] : {std::pair{PrintRange::All, 7}, std::pair{PrintRange::Selection, 6}}) {
    SCOPED_TRACE(column);
    RecordingSink sink(80, 60);
    PageModel page(sink, kMessagePrintLineOffset);
    PrintSentItems(page, {m.get(), plain.get()}, range, kNames);
    const QString time = QStringLiteral("Time/Date : ") + m->GetTimeText();
    auto events = m->GetEvents();
    EXPECT_EQ(Show(sink), (std::vector<std::string>{
                              At(1, 0, 0, Blanks(35) + "OutBox"), RuleAt(1, 2, 0),
                              At(1, 3, 0, "     MsgNumber : -3" + Blanks(28) + time), RuleAt(1, 5, 5),
                              At(1, 6, 7, "Done"), RuleAt(1, 7, column),
                              At(1, 8, 0, EventLine(*events->At<CEvent1>(0), kNames)),
                              At(1, 9, 0, EventLine(*events->At<CEvent1>(1), kNames)), At(1, 10, 0, ""),
                              RuleAt(1, 12, 0),
                              // An empty text draws nothing: the rule under it follows the header's.
                              At(1, 13, 0, "     MsgNumber : 12" + Blanks(28) + time), RuleAt(1, 15, 5),
                              RuleAt(1, 16, column), RuleAt(1, 18, 0)}));
  }
}

TEST_F(LayoutTest, SixtyLinePagesHoldLinesThreeToFiftySevenThenOneToFiftySeven) {
  QStringList lines;
  for (int i = 1; i <= 130; ++i) lines << QStringLiteral("l%1").arg(i);
  auto m = InMessage(lines.join(u"\r\n"));
  RecordingSink sink(40, 60);
  PageModel page(sink, kMessagePrintLineOffset);
  PrintInBox(page, {m.get()}, PrintRange::All, kNames);
  std::vector<std::string> body;
  int headings = 0;
  for (const auto& i : sink.Items()) {
    EXPECT_LE(i.line, 57) << Show(i);
    if (i.text.endsWith(u"InBox")) ++headings;
    // Column 7 picks out the body, as heading, header and rules of an InBox printout stand at
    // columns 0 and 5.
    if (i.column == 7) body.push_back(Show(i));
  }
  EXPECT_EQ(headings, 1);
  ASSERT_EQ(body.size(), 130u);
  EXPECT_EQ(body[0], At(1, 6, 7, "l1"));
  EXPECT_EQ(body[51], At(1, 57, 7, "l52"));
  EXPECT_EQ(body[52], At(2, 1, 7, "l53"));
  EXPECT_EQ(body[108], At(2, 57, 7, "l109"));
  EXPECT_EQ(body[109], At(3, 1, 7, "l110"));
  EXPECT_EQ(Show(sink.Items().back()), RuleAt(3, 23, 0));
  EXPECT_EQ(sink.Pages(), 3);
}

TEST_F(LayoutTest, SelectionWithoutRowsPrintsHeadingAndRuleOnly) {
  RecordingSink in(80, 60), sent(80, 60);
  PageModel inPage(in, kMessagePrintLineOffset), sentPage(sent, kMessagePrintLineOffset);
  PrintInBox(inPage, {}, PrintRange::Selection, kNames);
  PrintSentItems(sentPage, {}, PrintRange::Selection, kNames);
  EXPECT_EQ(Show(in), (std::vector<std::string>{At(1, 0, 0, Blanks(40) + "InBox"), RuleAt(1, 2, 0)}));
  EXPECT_EQ(Show(sent), (std::vector<std::string>{At(1, 0, 0, Blanks(35) + "OutBox"), RuleAt(1, 2, 0)}));
}

// Checks that wrapping still moves forward when a page is narrower than the text's own column, and
// that joining the pieces gives the text back.
TEST_F(LayoutTest, NarrowPagesEndAndLoseNoText) {
  const QString body = QStringLiteral("A few words, then averyveryverylongwordwithoutblanks and more words.");
  auto in = InMessage(body);
  auto out = OutMessage(body);
  AddEvent(*out, 4, QStringLiteral("555"), body);
  const QString eventLine = EventLine(*out->GetEvents()->At<CEvent1>(0), kNames);
  // Widths 0 to 5 do not even reach the body's column 7, and 8 leaves it a single character.
  for (int columns : {0, 1, 5, 8, 14, 21, 22}) {
    SCOPED_TRACE(columns);
    RecordingSink inSink(columns, 4), outSink(columns, 4);
    PageModel inPage(inSink, kMessagePrintLineOffset), outPage(outSink, kMessagePrintLineOffset);
    PrintInBox(inPage, {in.get()}, PrintRange::All, kNames);
    PrintSentItems(outPage, {out.get()}, PrintRange::All, kNames);
    QString inBody, outBody, event;
    for (const auto& i : inSink.Items())
      if (!i.rule && i.column == 7) {
        // An empty piece would be a step that prints nothing, the sign of a cut that makes no
        // progress.
        EXPECT_FALSE(i.text.isEmpty());
        inBody += i.text;
      }
    // Rules are left out because the one under a Sent Items body also stands at column 7. Event
    // text is gathered from columns 6 and 9, where pieces of a line too long for column 0 go.
    for (const auto& i : outSink.Items())
      if (!i.rule && i.column == 7) outBody += i.text;
      else if (!i.rule && (i.column == 6 || i.column == 9)) event += i.text;
    EXPECT_EQ(inBody, body);
    EXPECT_EQ(outBody, body);
    // Blanks at the cuts are dropped; every other character is printed.
    EXPECT_EQ(QString(event).remove(u' '), QString(eventLine).remove(u' '));
  }
}

}  // namespace
