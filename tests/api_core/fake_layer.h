// An in-memory lower layer: hands out scripted bytes and captures what is written, with end-of-message marks.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link/zellayer.h"

namespace zeltest {

// Takes integers so that zero bytes and values above 0x7F can be listed without casts; a string
// literal would end at the first zero.
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char shifted right would index before the digit table.
  // 0xA3 gives "A3".
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

class FakeLayer : public cZelLayer {
 public:
  ZelStatus Connect() override {
    ++connects;
    state_ = ZEL_CALLING;
    // The state has already moved to calling, even when the scripted status is a failure.
    return connectStatus;
  }
  ZelStatus Answer() override {
    state_ = ZEL_ANSWERING;
    return 0;
  }
  ZelStatus Disconnect() override {
    ++disconnects;
    state_ = ZEL_CLOSED;
    return 0;
  }
  ZelStatus Flush() override {
    ++flushes;
    return 0;
  }
  int32_t Write(const void* data, int32_t length, float, int32_t endOfMessage) override {
    ++writes;
    // Recorded before the status and room checks, so refused and shortened writes show their
    // requested size.
    writeSizes.push_back(length);
    if (writeStatus < 0) return writeStatus;
    // The room is a budget for all writes together: with 5 left, a write of 8 returns 5 and the
    // next returns 0.
    int32_t n = std::min(length, writeRoom);
    writeRoom -= n;
    if (n > 0) out.append(static_cast<const char*>(data), static_cast<size_t>(n));
    if (endOfMessage) ends.push_back(out.size());
    return n;
  }
  // Nothing left: 0, as a device does when nothing arrives in time.
  int32_t Read(void* buffer, int32_t length, float) override {
    ++reads;
    if (readStatus < 0) return readStatus;
    // The smallest limit wins: with 10 bytes left, a chunk of 3 and a request for 8, the read
    // returns 3.
    size_t n = std::min({static_cast<size_t>(length), in.size() - pos, chunk});
    std::memcpy(buffer, in.data() + pos, n);
    pos += n;
    return static_cast<int32_t>(n);
  }
  int32_t LayerNumber() override { return ZEL_LAYER_DEVICE; }

  // Appends behind the unread bytes, so feeding between reads does not disturb the position.
  void Feed(const std::string& bytes) { in += bytes; }
  std::string Unread() const { return in.substr(pos); }

  std::string in;
  size_t pos = 0;
  size_t chunk = static_cast<size_t>(-1);  // most bytes one read hands out
  std::string out;
  std::vector<size_t> ends;  // out.size() at each end of message
  std::vector<int32_t> writeSizes;
  int32_t writeRoom = 1 << 30;
  int32_t writeStatus = 0;
  int32_t readStatus = 0;
  ZelStatus connectStatus = 0;
  int connects = 0, disconnects = 0, flushes = 0, reads = 0, writes = 0;
};

}  // namespace zeltest
