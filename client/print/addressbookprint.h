// The address book's print: a heading on the first page, then three lines per address with a rule.
#pragma once
#include "print/pagemodel.h"

class CAddressBook;

// Lines the address-book print keeps free at the foot of each page.
constexpr int kAddressBookPrintLineOffset = 1;
inline const QString kAddressBookPrintName = QStringLiteral("Address Book");

// Prints every address of every entry in the book's order; nothing when the book has no entries list.
void PrintAddressBook(PageModel& page, CAddressBook& book);
