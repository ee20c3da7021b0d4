// Feeds arbitrary bytes to the store's archive reader; what it accepts must write back and read the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/archive.h"
#include "data/profile.h"
#include "data/messagestore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryProfile settings;
  SetAppProfile(&settings);
  try {
    StoreLists lists = ReadStoreContents(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string once = WriteStoreContents(lists.outBox.get(), lists.inBox.get(), lists.sentItems.get(),
                                                lists.deletedItems.get());
    StoreLists again = ReadStoreContents(once);
    if (WriteStoreContents(again.outBox.get(), again.inBox.get(), again.sentItems.get(), again.deletedItems.get()) !=
        once)
      std::abort();
  } catch (const ArchiveError&) {
  }
  return 0;
}
