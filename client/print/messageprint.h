// The InBox and Sent Items prints: heading, a header per message, the wrapped text and the delivery events.
#pragma once
#include <functional>
#include <vector>

#include <QString>

#include "data/cobject.h"
#include "print/pagemodel.h"

class CAddress;
class CAddressBook;
class CEvent1;
class CInMessage;
class COutMessage;

// Lines a message print keeps free at the foot of each page.
constexpr int kMessagePrintLineOffset = 3;
// Names of the print jobs; the Sent Items print goes out as "OutBox".
inline const QString kInBoxPrintName = QStringLiteral("InBox");
inline const QString kSentItemsPrintName = QStringLiteral("OutBox");

// Selection prints the selected rows, All every record of the folder's list.
enum class PrintRange { All, Selection };

// The name printed for an address.
using NameLookup = std::function<QString(const CAddress&)>;
// The address book's name for an address; the address alone without a book.
NameLookup LookupIn(const CAddressBook* book);

// The list's records of class T, in list order.
template <class T>
std::vector<const T*> ListRecords(const CObList* list) {
  std::vector<const T*> out;
  if (list)
    for (const auto& ob : *list)
      if (auto* t = dynamic_cast<const T*>(ob.get())) out.push_back(t);
  return out;
}

// Whole prints from the first line of the first page; null records are skipped.
void PrintInBox(PageModel& page, const std::vector<const CInMessage*>& records, PrintRange range,
                const NameLookup& name);
void PrintSentItems(PageModel& page, const std::vector<const COutMessage*>& records, PrintRange range,
                    const NameLookup& name);

// A message text at column 7, broken at its own line breaks and, within the width, at a blank near the end.
void PrintWrapped(PageModel& page, QString text);
// The line that tells an event: who, what and when; empty for an unknown type.
QString EventLine(const CEvent1& event, const NameLookup& name);
// An event line at column 0 when it fits, else in pieces at column 6 with the rest at column 9.
void PrintEventLine(PageModel& page, QString line);
