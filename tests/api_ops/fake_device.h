// A scripted device for dialogue tests: the service's bytes are queued in, the library's bytes captured.
#pragma once
#include <cstring>
#include <deque>
#include <vector>

#include "link/zellayer.h"
#include "data/zelstatus.h"

class FakeDevice : public cZelDevice {
 public:
  ZelStatus Connect() override {
    state_ = ZEL_CALLING;
    ++connects;
    return 0;
  }
  ZelStatus Answer() override { return ZEL_NOT_INITIALIZED; }
  ZelStatus Disconnect() override {
    ++disconnects;
    state_ = ZEL_CLOSED;
    return 0;
  }
  ZelStatus Flush() override { return 0; }
  int32_t Write(const void* data, int32_t length, float, int32_t endOfMessage) override {
    if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
    const auto* p = static_cast<const uint8_t*>(data);
    if (length > 0) pending.insert(pending.end(), p, p + length);
    if (endOfMessage) {
      sent.push_back(pending);
      pending.clear();
    }
    return length;
  }
  // Gives what is queued; an empty queue reads as silence (0).
  int32_t Read(void* buffer, int32_t length, float) override {
    if (state_ == ZEL_CLOSED) return ZEL_NOT_INITIALIZED;
    if (input.empty() && failWhenDry) return failWhenDry;
    int32_t n = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (n < length && !input.empty()) {
      out[n++] = input.front();
      input.pop_front();
    }
    return n;
  }
  int32_t TopLayerProvided() override { return ZEL_TOP_APDU_ONLY; }

  void Queue(const std::vector<uint8_t>& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  std::deque<uint8_t> input;
  std::vector<uint8_t> pending;
  std::vector<std::vector<uint8_t>> sent;  // one entry per message
  ZelStatus failWhenDry = 0;  // returned instead of silence once the queue is empty
  int connects = 0;
  int disconnects = 0;
};
