// Feeds arbitrary bytes to the address-book reader, then adds what it read to a book and writes it back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/addressbook.h"
#include "data/archive.h"
#include "data/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryProfile settings;
  SetAppProfile(&settings);
  try {
    auto entries = CAddressBook::ReadEntries(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!entries) return 0;
    const std::string bytes = CAddressBook::WriteEntries(*entries);
    if (CAddressBook::WriteEntries(*CAddressBook::ReadEntries(bytes)) != bytes) std::abort();
    CAddressBook book;
    for (const auto& ob : *entries) book.AddEntry(static_cast<const CPerson*>(ob.get()), FALSE);
    CAddressBook::WriteEntries(*book.GetEntries());
  } catch (const ArchiveError&) {
  }
  return 0;
}
