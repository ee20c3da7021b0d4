/*
 * Prints the address book as one block per address: an individual's line shows the address and its
 * type, a list's line the name the book finds for the member. Entries of other kinds are skipped.
 */
#include "print/addressbookprint.h"

#include "data/address.h"
#include "data/addressbook.h"
#include "data/person.h"

namespace {

QString TypeWord(int32_t type) {
  switch (type) {
    case 1:
      return QStringLiteral("2-Way");
    case 2:
      return QStringLiteral("1-Way");
    case 3:
      return QStringLiteral("E-mail");
    default:
      return {};
  }
}

}  // namespace

void PrintAddressBook(PageModel& page, CAddressBook& book) {
  page.Heading(QStringLiteral("Address Book"), 29);
  // The heading is already set here, even for a book without a list.
  const CObList* entries = book.GetEntries();
  if (!entries) return;
  for (const auto& ob : *entries) {
    // The casts are unchecked: entries must be CPerson and their addresses CAddress.
    const auto* entry = static_cast<const CPerson*>(ob.get());
    const CObList* addresses = entry->GetAddresses();
    if (!addresses) continue;
    for (const auto& a : *addresses) {
      const auto* address = static_cast<const CAddress*>(a.get());
      QString text;
      if (entry->GetKind() == CPerson::kIndividual)
        text = QStringLiteral("   ") + entry->GetName() + QString(5, u' ') + address->GetAddress() + u'(' +
               TypeWord(address->GetType()) + u')';
      else if (entry->GetKind() == CPerson::kList)
        text = QStringLiteral("   ") + entry->GetName() + QString(21, u' ') + book.LookupName(*address);
      else
        continue;
      page.Text(0, text);
      page.Advance();
      page.Advance();
      page.Rule(0);
      page.Advance();
    }
  }
}
