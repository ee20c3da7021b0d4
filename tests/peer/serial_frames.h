// The service's framing of the dial-in line: CRC-16, byte stuffing, and a receiver that rebuilds frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace peer {

inline constexpr uint8_t kFrameFlag = 0x7E;
inline constexpr uint8_t kFrameEscape = 0x7D;
inline constexpr uint8_t kFrameEnd = 0x0D;
// Data and check bytes a received frame may hold.
inline constexpr size_t kFrameMaxStored = 1026;

// CRC-16/ARC (reflected polynomial 0xA001, initial 0, no final xor).
uint16_t SerialCrc16(std::span<const uint8_t> data, uint16_t crc = 0);

// One whole frame: flag, stuffed data, stuffed check (low byte first), flag, terminator.
// corruptCheck sends a check that does not match the data.
std::vector<uint8_t> EncodeFrame(std::span<const uint8_t> data, bool corruptCheck = false);

// Rebuilds frames from the line's bytes, one byte at a time.
class FrameReader {
 public:
  enum class Event { None, Frame, Damaged, Stray };

  // Examines one byte. Frame: Data() holds the frame's data (check removed). Damaged: a frame
  // ended with a wrong check or fewer than two bytes. Stray: a byte outside any frame.
  Event Feed(uint8_t byte);
  const std::vector<uint8_t>& Data() const { return data_; }
  // Whether a frame has begun and not yet ended.
  bool InFrame() const { return state_ != State::Hunting; }
  void Reset();

 private:
  enum class State { Hunting, InFrame, Escaped, AfterFlag };
  State state_ = State::Hunting;
  std::vector<uint8_t> stored_;
  std::vector<uint8_t> data_;
};

}  // namespace peer
