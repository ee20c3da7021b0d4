// Feeds arbitrary bytes to the APDU reader and walks every field with every value reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_layer.h"
#include "codec/zelapdu.h"
#include "data/zelrecord.h"

// The first byte configures the run: its low four bits give the fake layer chunks of 1 to 16 bytes
// and its top bit turns tracking on. The rest is what the reader receives. Each field header then
// decides the next step: close a finished level, go into a constructed field, or read a value by
// the low three bits of the tag.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  zeltest::FakeLayer lower;
  lower.chunk = (flags & 0x0F) + 1;
  lower.Feed(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  cZelApdu apdu(&lower);
  apdu.SetTracking(flags & 0x80);
  apdu.Connect();

  char text[64];
  uint8_t bytes[64];
  for (int apdus = 0; apdus < 64 && apdu.BeginApdu() == ZEL_OK; ++apdus) {
    for (int step = 0; step < 4096; ++step) {
      uint16_t tag = 0;
      uint32_t length = 0;
      ZelStatus status = apdu.ReadFieldHeader(&tag, &length);
      if (status == ZEL_NO_MORE_DATA) {
        // When no level is left to close, the APDU is done and the outer loop begins the next.
        if (apdu.EndLevel() != ZEL_OK) break;
        continue;
      }
      if (status != ZEL_OK) break;
      if (tag & ZEL_TAG_CONSTRUCTED) {
        if ((tag & 0x07) == 0x07) apdu.EndLevel();  // leave some levels unread
        continue;
      }
      // An unread header comes back on the next step, whose number no longer matches, so this
      // cannot repeat forever.
      if (step % 7 == 3 && apdu.UnreadField() == ZEL_OK) continue;
      // The readers take a signed length, so larger values are capped before the cast.
      auto n = static_cast<int32_t>(length > 0x7FFFFFFF ? 0x7FFFFFFF : length);
      int32_t i = 0;
      uint32_t u = 0;
      uint8_t b = 0;
      switch (tag & 0x07) {
        case 0: status = apdu.ReadInt(&i, n); break;
        case 1: status = apdu.ReadUInt(&u, n); break;
        case 2: status = apdu.ReadBits(&u, n); break;
        case 3: status = apdu.ReadBcd(text, sizeof text, n); break;
        case 4: status = n < static_cast<int32_t>(sizeof text) ? apdu.ReadString(text, n) : ZelStatus{ZEL_OK}; break;
        case 5: status = n <= static_cast<int32_t>(sizeof bytes) ? apdu.ReadBytes(bytes, n) : ZelStatus{ZEL_OK}; break;
        case 6: status = apdu.ReadBool(&b); break;
        default: {
          cZelValue v;
          status = cZelValue::ReadFrom(v, apdu, (tag & 0x08) ? ZEL_VALUE_TEXT : ZEL_VALUE_BINARY, length);
          break;
        }
      }
      if (status != ZEL_OK && status != ZEL_ILLEGAL_ARGUMENT_VALUE && status != ZEL_READING_FIELD_LENGTH) break;
    }
  }
  return 0;
}
