#include "print/messageprint.h"

#include <algorithm>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"

namespace {

constexpr int kBodyColumn = 7;
constexpr int kPieceColumn = 6;
constexpr int kLastPieceColumn = 9;

QString Blanks(int n) { return QString(n, u' '); }

QString NameOf(const NameLookup& name, const CAddress* address) {
  return address ? name(*address) : QString();
}

// The header's rule under it, and the wrapped text.
void HeaderRuleAndBody(PageModel& page, const QString& text) {
  page.Advance();
  page.Advance();
  page.Rule(5);
  page.Advance();
  PrintWrapped(page, text);
}

void ClosingRule(PageModel& page) {
  page.Advance();
  page.Rule(0);
  page.Advance();
}

// The length of the piece cut from the start of text (longer than width): up to and including the last blank
// among indexes width - 1 down to low, the whole width when a blank lies at width - 1 or width or none is found.
qsizetype BodyPiece(const QString& text, qsizetype width, qsizetype low) {
  if (text[width - 1] == u' ' || text[width] == u' ') return width;
  for (qsizetype i = width - 1; i >= low; --i)
    if (text[i] == u' ') return i + 1;
  return width;
}

// The length of an event-line piece: up to the last blank among indexes width down to 1, else width characters.
qsizetype EventPiece(const QString& text, qsizetype width) {
  for (qsizetype i = std::min(width, text.size() - 1); i >= 1; --i)
    if (text[i] == u' ') return i;
  return std::min(width, text.size());
}

// Draws one event-line piece at the column and removes it, with the blank it was cut at.
void DrawEventPiece(PageModel& page, QString& rest, int column, qsizetype width) {
  const qsizetype n = EventPiece(rest, width);
  page.Text(column, rest.left(n));
  page.Advance();
  rest.remove(0, n < rest.size() && rest[n] == u' ' ? n + 1 : n);
}

}  // namespace

NameLookup LookupIn(const CAddressBook* book) {
  return [book](const CAddress& address) { return book ? book->LookupName(address) : address.GetAddress(); };
}

void PrintWrapped(PageModel& page, QString text) {
  const int columns = page.Columns();
  const qsizetype width = std::max(1, columns - kBodyColumn);
  const qsizetype low = std::max(0, columns - 21);
  while (!text.isEmpty()) {
    const qsizetype p = text.indexOf(u"\r\n");
    if (p > width || (p < 0 && text.size() > width)) {
      const qsizetype n = BodyPiece(text, width, low);
      page.Text(kBodyColumn, text.left(n));
      text.remove(0, n);
    } else if (p >= 0) {
      if (p > 0) page.Text(kBodyColumn, text.left(p));
      text.remove(0, p + 2);
    } else {
      page.Text(kBodyColumn, text);
      page.Advance();
      return;
    }
    page.Advance();
  }
}

QString EventLine(const CEvent1& event, const NameLookup& name) {
  const QString who = NameOf(name, event.GetRecipient());
  const QString at = QStringLiteral(" at ") + event.GetTimeText() + u'.';
  switch (event.GetType()) {
    case 1: return QStringLiteral("       - Submitted to ") + who + at;
    case 2: return QStringLiteral("       - Delivered to ") + who + at;
    case 3: return QStringLiteral("       - Read by ") + who + at;
    case 4: return QStringLiteral("       - ") + who + QStringLiteral(" replied \"") + event.GetReply() + u'"' + at;
    default: return {};
  }
}

void PrintEventLine(PageModel& page, QString line) {
  const int columns = page.Columns();
  if (line.size() <= columns - kPieceColumn) {
    page.Text(0, line);
    page.Advance();
    return;
  }
  const qsizetype pieces = (line.size() + std::max(1, columns - 1) - 1) / std::max(1, columns - 1);
  const qsizetype width = std::max(1, columns - 7);
  for (qsizetype i = 1; i < pieces && !line.isEmpty(); ++i) DrawEventPiece(page, line, kPieceColumn, width);
  // What does not fit after column 9 goes on at column 9 on the following lines.
  const qsizetype lastWidth = std::max(1, columns - kLastPieceColumn);
  while (line.size() > lastWidth) DrawEventPiece(page, line, kLastPieceColumn, lastWidth);
  page.Text(kLastPieceColumn, line);
  page.Advance();
}

void PrintInBox(PageModel& page, const std::vector<const CInMessage*>& records, PrintRange range,
                const NameLookup& name) {
  page.Heading(kInBoxPrintName, 40);
  const QString lead = Blanks(range == PrintRange::Selection ? 12 : 5) + QStringLiteral("Time/Date : ");
  for (const CInMessage* m : records) {
    if (!m) continue;
    page.Text(0, lead + m->GetTimeText() + Blanks(25) + QStringLiteral("From : ") + NameOf(name, m->GetSender()));
    HeaderRuleAndBody(page, m->ToMultiLineText());
    ClosingRule(page);
  }
}

void PrintSentItems(PageModel& page, const std::vector<const COutMessage*>& records, PrintRange range,
                    const NameLookup& name) {
  page.Heading(kSentItemsPrintName, 35);
  for (const COutMessage* m : records) {
    if (!m) continue;
    page.Text(0, QStringLiteral("     MsgNumber : ") + QString::number(m->GetNumber()) + Blanks(28) +
                     QStringLiteral("Time/Date : ") + m->GetTimeText());
    HeaderRuleAndBody(page, m->ToMultiLineText());
    page.Rule(range == PrintRange::Selection ? 6 : 7);
    page.Advance();
    if (const CObList* events = m->GetEvents())
      for (const auto& ob : *events)
        if (auto* e = dynamic_cast<const CEvent1*>(ob.get())) PrintEventLine(page, EventLine(*e, name));
    ClosingRule(page);
  }
}
