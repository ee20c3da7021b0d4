/*
 * Describes the four folder views as data that FolderModel and the column settings work from. The
 * functions in a table take any CObject and test its class themselves, giving empty text or image
 * 0 for one they do not handle. Sort numbers are positions in the table's own column list, so
 * moving a column means changing them too. Each table is built on the first call and then stays,
 * so references to it can be kept.
 */
#include "models/foldercolumns.h"

#include <algorithm>
#include <ctime>

#include "data/inmessage.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/recordtext.h"

namespace {

constexpr int kMinTextWidth = 200;

// Calls f with the record as a received or an outgoing message; empty text for
// anything else.
template <class F>
QString Either(const CObject& ob, F f) {
  // f is called with either class, so it must be a generic lambda whose method exists in both.
  if (auto* in = dynamic_cast<const CInMessage*>(&ob)) return f(*in);
  if (auto* out = dynamic_cast<const COutMessage*>(&ob)) return f(*out);
  return QString();
}

QString RowText(const CObject& ob) {
  return Either(ob, [](const auto& m) { return m.ToSingleLineText(); });
}
QString MultiLineText(const CObject& ob) {
  return Either(ob, [](const auto& m) { return m.ToMultiLineText(); });
}
QString Time(const CObject& ob) {
  return Either(ob, [](const auto& m) { return m.GetTimeText(); });
}
QString TimeKey(const CObject& ob) {
  return Either(ob, [](const auto& m) { return m.GetSortKey(); });
}

// The counterpart of Either for a single class: R is named by the caller, G is deduced, and a
// record of another class gives empty text.
template <class R, class G>
std::function<QString(const CObject&)> Of(G get) {
  return [get](const CObject& ob) {
    auto* r = dynamic_cast<const R*>(&ob);
    return r ? get(*r) : QString();
  };
}

// The cell shows the single-line text, but sorting compares the multi-line text. The null sample
// marks the column that takes the remaining width.
FolderColumn TextColumn() {
  return {QStringLiteral("Text"), QStringLiteral("Text Column Width"), 300, nullptr, RowText, MultiLineText};
}

// Sorts on GetSortKey rather than on the time as shown, so the order does not depend on the
// display format.
FolderColumn TimeColumn(int width) {
  return {QStringLiteral("Time"), QStringLiteral("Time Column Width"), width, TimeSample, Time, TimeKey};
}

// Wraps a constant as a sample function; the string is built once and captured, so text need not
// outlive the call.
std::function<QString()> Fixed(const char* text) {
  return [t = QString::fromLatin1(text)] { return t; };
}

bool IsMessage(const CObject& ob) {
  return dynamic_cast<const CInMessage*>(&ob) || dynamic_cast<const COutMessage*>(&ob);
}

}  // namespace

QString TimeSample() {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 98 and 11 mean December 1998. The -1 in
  // tm_isdst lets mktime work out whether daylight saving time applies.
  tm.tm_year = 98;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 59;
  tm.tm_isdst = -1;
  return TimeText(std::mktime(&tm));
}

// With a client width of 800, other columns of 300 and a scroll bar of 17 the result is 483; with
// a client width of 400 only 83 would be left, so it is 200.
int TextColumnWidth(int clientWidth, int otherWidths, int scrollBarWidth) {
  return std::max(kMinTextWidth, clientWidth - otherWidths - scrollBarWidth);
}

// Both sort numbers are 3, the Time column. New messages get image 1, the others image 0.
const FolderTable& InBoxTable() {
  static const FolderTable table{
      QStringLiteral("InBox"),
      [](CTolvarDoc& d) { return d.GetInBox(); },
      &CTolvarDoc::InBoxLock,
      {TextColumn(),
       {QStringLiteral("From"), QStringLiteral("From Column Width"), 200, Fixed("9999999"),
        Of<CInMessage>([](const CInMessage& m) { return m.GetSender()->GetAddress(); }),
        Of<CInMessage>([](const CInMessage& m) { return m.GetSender()->GetAddress(); })},
       {QStringLiteral("SenderID"), QStringLiteral("Sender ID Column Width"), 100, Fixed("Jennifer Smith"),
        Of<CInMessage>([](const CInMessage& m) { return m.GetSenderID(); }),
        Of<CInMessage>([](const CInMessage& m) { return m.GetSenderID(); })},
       TimeColumn(100)},
      3,
      3,
      [](const CObject& ob) {
        auto* m = dynamic_cast<const CInMessage*>(&ob);
        return m && m->IsNew() ? 1 : 0;
      },
      true,
      [](const CObject& ob) { return dynamic_cast<const CInMessage*>(&ob) != nullptr; }};
  return table;
}

const FolderTable& OutBoxTable() {
  static const FolderTable table{
      QStringLiteral("OutBox Items"),
      [](CTolvarDoc& d) { return d.GetOutBox(); },
      &CTolvarDoc::OutBoxLock,
      {TextColumn(),
       {QStringLiteral("Error"), QStringLiteral("Error Column Width"), 200, Fixed("Invalid login"),
        Of<COutMessage>([](const COutMessage& m) { return m.GetStatusText(); }),
        Of<COutMessage>([](const COutMessage& m) { return m.GetStatusText(); })},
       TimeColumn(50)},
      2,
      2,
      [](const CObject& ob) {
        auto* m = dynamic_cast<const COutMessage*>(&ob);
        // Groups as (m && flag) ? 1 : 0, so a record of another class gets image 0 like a message
        // without status text.
        return m && (m->GetFlags() & CVorData::kFlagStatusText) ? 1 : 0;
      },
      false,
      [](const CObject& ob) { return dynamic_cast<const COutMessage*>(&ob) != nullptr; }};
  return table;
}

// Sorts by Time (1) by default and by Msg# (2) before the first initial update. The Msg# width has
// the same key as a column of the InBox; the section name keeps the two entries apart.
const FolderTable& SentItemsTable() {
  static const FolderTable table{QStringLiteral("Sent Items"),
                               [](CTolvarDoc& d) { return d.GetSentItems(); },
                               &CTolvarDoc::SentItemsLock,
                               {TextColumn(),
                                TimeColumn(100),
                                {QStringLiteral("Msg#"), QStringLiteral("Sender ID Column Width"), 50, Fixed("Msg#"),
                                 Of<COutMessage>([](const COutMessage& m) { return m.GetNumberText(); }),
                                 Of<COutMessage>([](const COutMessage& m) { return m.GetNumberText(); })}},
                               1,
                               2,
                               [](const CObject& ob) {
                                 auto* m = dynamic_cast<const COutMessage*>(&ob);
                                 const int status = m ? m->GetOverallStatus() : 0;
                                 // Statuses 0 to 4 are used directly as image indexes; others,
                                 // such as -1 or 5, show image 0.
                                 return status >= 0 && status <= 4 ? status : 0;
                               },
                               true,
                               [](const CObject& ob) { return dynamic_cast<const COutMessage*>(&ob) != nullptr; }};
  return table;
}

// Takes received and outgoing messages alike, with image 1 for received ones. The provisional sort
// 2 lies past the two columns, for which FolderModel uses empty keys and so keeps the list's
// order.
const FolderTable& DeletedItemsTable() {
  static const FolderTable table{QStringLiteral("Deleted Items"),
                               [](CTolvarDoc& d) { return d.GetDeletedItems(); },
                               &CTolvarDoc::DeletedItemsLock,
                               {TextColumn(), TimeColumn(100)},
                               1,
                               2,
                               [](const CObject& ob) { return dynamic_cast<const CInMessage*>(&ob) ? 1 : 0; },
                               false,
                               IsMessage};
  return table;
}
