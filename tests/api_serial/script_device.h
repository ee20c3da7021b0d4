// A scripted device on a virtual clock: the far end's bytes arrive at given times, every write is
// captured, and a responder may answer each write.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "tick.h"
#include "link/zellayer.h"
#include "data/zelstatus.h"

namespace zeltest {

using Bytes = std::vector<uint8_t>;

class ScriptDevice final : public cZelDevice {
 public:
  struct Written {
    Bytes bytes;
    float seconds;
    int32_t endOfMessage;
    uint32_t at;
  };

  explicit ScriptDevice(zel::VirtualClock& clock) : clock_(clock) {}

  // Queues bytes from the far end, arriving delayMs after now (never before bytes queued earlier).
  void Feed(const Bytes& bytes, uint32_t delayMs = 0) {
    uint32_t at = clock_.Peek() + delayMs;
    if (!input_.empty() && zel::TickAfter(input_.back().at, at)) at = input_.back().at;
    input_.push_back({at, bytes});
  }
  bool InputLeft() const { return !input_.empty(); }

  ZelStatus Connect() override {
    ++connects;
    if (connectResult < 0) return connectResult;
    state_ = ZEL_CALLING;
    return ZEL_OK;
  }
  ZelStatus Answer() override { return ZEL_NOT_INITIALIZED; }
  ZelStatus Disconnect() override {
    ++disconnects;
    state_ = ZEL_CLOSED;
    return ZEL_OK;
  }
  // Drops what has arrived, as a port purge does.
  ZelStatus Flush() override {
    ++flushes;
    while (!input_.empty() && !zel::TickAfter(input_.front().at, clock_.Peek())) input_.pop_front();
    return ZEL_OK;
  }
  int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) override {
    if (writeResult) {
      int32_t r = writeResult(length);
      if (r != length) return r;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    writes.push_back({Bytes(p, p + length), seconds, endOfMessage, clock_.Peek()});
    if (onWrite) onWrite(writes.back().bytes);
    return length;
  }
  // A zero limit looks once and lets zeroStepMs pass, as a port's short read time-out does.
  int32_t Read(void* buffer, int32_t length, float seconds) override {
    ++reads;
    const uint32_t limit = seconds > 0 ? static_cast<uint32_t>(seconds * 1000.0f + 0.5f) : 0;
    const uint32_t until = clock_.Peek() + limit;
    for (;;) {
      if (!input_.empty() && !zel::TickAfter(input_.front().at, clock_.Peek())) {
        Chunk& c = input_.front();
        int32_t n = std::min<int32_t>({length, static_cast<int32_t>(c.bytes.size()), maxChunk});
        std::copy_n(c.bytes.begin(), n, static_cast<uint8_t*>(buffer));
        c.bytes.erase(c.bytes.begin(), c.bytes.begin() + n);
        if (c.bytes.empty()) input_.pop_front();
        return n;
      }
      if (limit == 0) {
        clock_.Advance(zeroStepMs);
        return 0;
      }
      if (!input_.empty() && !zel::TickAfter(input_.front().at, until)) {
        clock_.Advance(input_.front().at - clock_.Peek());
        continue;
      }
      clock_.Advance(until - clock_.Peek());
      return 0;
    }
  }
  int32_t TopLayerProvided() override { return ZEL_TOP_SERIAL_STACK; }

  std::vector<Written> writes;
  std::function<void(const Bytes&)> onWrite;
  // When set, a write of length bytes gives this result instead of being taken.
  std::function<int32_t(int32_t length)> writeResult;
  ZelStatus connectResult = ZEL_OK;
  int32_t maxChunk = 1 << 20;
  uint32_t zeroStepMs = 10;
  int connects = 0;
  int disconnects = 0;
  int flushes = 0;
  int reads = 0;

 private:
  struct Chunk {
    uint32_t at;
    Bytes bytes;
  };
  zel::VirtualClock& clock_;
  std::deque<Chunk> input_;
};

}  // namespace zeltest
