// The service's end of a serial line: a file descriptor (such as a pty master) read and written
// with deadlines on the replaceable tick.
#pragma once
#include <cstdint>
#include <deque>
#include <span>

#include "peer_link.h"

namespace peer {

// A point in time on the replaceable tick, or none (wait without limit).
class LineDeadline {
 public:
  // Negative ms: no limit.
  static LineDeadline In(int ms);
  bool Passed() const;
  // Real milliseconds one wait on the descriptor may last before the tick is looked at again.
  int SliceMs() const;

 private:
  bool limited_ = false;
  uint32_t at_ = 0;
};

class SerialLine {
 public:
  // The descriptor stays the caller's; it is switched to non-blocking.
  explicit SerialLine(int fd);
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Takes the next received byte, waiting until the deadline. Ok, Timeout, Closed (hang-up) or Error.
  LinkResult Next(uint8_t& byte, const LineDeadline& deadline);
  // Whether a byte is there or arrives within realMs real milliseconds.
  bool Arrives(int realMs);
  // Writes every byte (waiting while the line is full).
  LinkResult Write(std::span<const uint8_t> bytes);

 private:
  LinkResult Fill(const LineDeadline& deadline);

  int fd_;
  std::deque<uint8_t> input_;
};

}  // namespace peer
