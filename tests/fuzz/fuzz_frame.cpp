// Fuzz target: arbitrary bytes from the far end of a serial line into the framing and transport layers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tick.h"
#include "link/zelframe.h"
#include "data/zelstatus.h"
#include "link/zeltransport.h"

namespace {

// Serves the dial-in answer, then the input; silence lets virtual time pass.
class InputDevice final : public cZelDevice {
 public:
  InputDevice(zel::VirtualClock& clock, std::vector<uint8_t> input) : clock_(clock), input_(std::move(input)) {}
  ZelStatus Connect() override {
    state_ = ZEL_CALLING;
    return ZEL_OK;
  }
  ZelStatus Answer() override { return ZEL_NOT_INITIALIZED; }
  ZelStatus Disconnect() override {
    state_ = ZEL_CLOSED;
    return ZEL_OK;
  }
  ZelStatus Flush() override { return ZEL_OK; }
  int32_t Write(const void*, int32_t length, float, int32_t) override { return length; }
  int32_t Read(void* buffer, int32_t length, float seconds) override {
    if (at_ >= input_.size()) {
      // With the input used up, a read lets slightly more than its timeout pass, 1001 ms for 1.0
      // s, so code waiting on the tick source reaches its deadline without real waiting.
      clock_.Advance(seconds > 0 ? static_cast<uint32_t>(seconds * 1000) + 1 : 100);
      return 0;
    }
    auto n = std::min<size_t>(static_cast<size_t>(length), input_.size() - at_);
    // This gives 1 to 16 bytes, never 0, so each read moves forward while input remains. A 0x7E
    // here allows up to 15.
    n = std::min<size_t>(n, 1 + input_[at_] % 16);  // the input also chooses how it is split
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(at_), n, static_cast<uint8_t*>(buffer));
    at_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t TopLayerProvided() override { return ZEL_TOP_SERIAL_STACK; }
  bool Exhausted() const { return at_ >= input_.size(); }

 private:
  zel::VirtualClock& clock_;
  std::vector<uint8_t> input_;
  size_t at_ = 0;
};

const uint8_t kPrompt[] = {'I', 'D', '=', 0x7E, 0x00, 0x00, 0x7E, 0x0D};
// The connection confirm in a frame.
const uint8_t kConfirm[] = {0x7E, 0x08, 0xD1, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x0A, 0x00, 0x00, 0x7E, 0x0D};

std::vector<uint8_t> WithConfirm() {
  std::vector<uint8_t> c(std::begin(kConfirm), std::end(kConfirm));
  // The CRC covers the nine bytes after the opening 0x7E and goes low byte first into positions 10
  // and 11, which the table leaves at zero.
  uint16_t crc = ZelCrc16(c.data() + 1, 9);
  c[10] = static_cast<uint8_t>(crc & 0xFF);
  c[11] = static_cast<uint8_t>(crc >> 8);
  return c;
}

}  // namespace

// The low bit of the first byte chooses the layer under test: the frame alone, or the transport on
// top of it. The scripted prompt, and for the transport a valid confirm, come before the fuzzed
// bytes so that connecting can succeed and the input reaches the readers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zel::VirtualClock clock(0);
  zel::ScopedTickSource tick(&clock);
  const bool transport = data[0] & 1;
  std::vector<uint8_t> input(std::begin(kPrompt), std::end(kPrompt));
  if (transport) {
    auto cc = WithConfirm();
    input.insert(input.end(), cc.begin(), cc.end());
  }
  input.insert(input.end(), data + 1, data + size);
  InputDevice device(clock, std::move(input));
  cZelFrame frame(&device);
  uint8_t buffer[2048];
  if (!transport) {
    if (frame.Connect() != ZEL_OK) return 0;
    for (int i = 0; i < 4096; ++i) {
      int32_t n = frame.Read(buffer, static_cast<int32_t>(sizeof buffer), 1.0f);
      // A bad CRC only costs that frame and reading goes on. A zero result ends the loop only once
      // the device has nothing more to give.
      if ((n < 0 && n != ZEL_BAD_CRC) || (n == 0 && device.Exhausted())) break;
      // The buffer is larger than a frame's data may be, so an oversized result is caught here as
      // a crash.
      if (n > cZelFrame::kMaxData) __builtin_trap();
    }
    return 0;
  }
  cZelTransport layer(&frame);
  if (layer.Connect() != ZEL_OK) return 0;
  for (int i = 0; i < 64; ++i) {
    int32_t n = layer.Read(buffer, 1 + buffer[0] % 200, 30.0f);
    if (n <= 0) break;
  }
  layer.Disconnect();
  return 0;
}
