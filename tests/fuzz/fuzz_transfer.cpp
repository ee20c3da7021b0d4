// Feeds arbitrary bytes to the clipboard and drop reader; the first byte picks the folder whose classes it
// takes. What it accepts holds only those classes and must write back and read the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/profile.h"
#include "data/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryProfile settings;
  SetAppProfile(&settings);
  if (size == 0) return 0;
  static constexpr ClassSet kTargets[] = {kClassOutMessage, kClassInMessage, kClassOutMessage | kClassInMessage};
  const ClassSet allowed = kTargets[data[0] % 3];
  const RecordListRead read =
      ReadRecordList(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), allowed);
  if (!read.records) return 0;
  std::vector<const CObject*> records;
  for (const auto& ob : *read.records) {
    if (!(ob->GetRuntimeClass().bit & allowed)) std::abort();
    records.push_back(ob.get());
  }
  const std::string once = WriteRecordList(records);
  const RecordListRead again = ReadRecordList(once, allowed);
  if (!again.records) std::abort();
  records.clear();
  for (const auto& ob : *again.records) records.push_back(ob.get());
  if (WriteRecordList(records) != once) std::abort();
  return 0;
}
