/*
 * Turns data into framed, byte-stuffed line bytes and back. EncodeFrame puts the data and check
 * bytes through PutStuffed and sets bare flags and the terminator around them. FrameReader undoes
 * this as a state machine fed one byte at a time; stored_ gathers data and check together, and
 * data_ receives the data once the CRC holds.
 */
#include "serial_frames.h"

namespace peer {
namespace {

bool NeedsEscape(uint8_t b) { return b == 0x11 || b == 0x13 || b == 0x0D || b == 0x7E || b == 0x7D; }

void PutStuffed(std::vector<uint8_t>& out, uint8_t b) {
  if (NeedsEscape(b)) {
    // 0x7E, for example, goes out as 7D 5E, so a bare flag on the line is a frame boundary.
    out.push_back(kFrameEscape);
    out.push_back(static_cast<uint8_t>(b ^ 0x20));
  } else {
    out.push_back(b);
  }
}

}  // namespace

uint16_t SerialCrc16(std::span<const uint8_t> data, uint16_t crc) {
  for (uint8_t b : data) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

std::vector<uint8_t> EncodeFrame(std::span<const uint8_t> data, bool corruptCheck) {
  uint16_t crc = SerialCrc16(data);
  if (corruptCheck) crc ^= 0x00FF;
  std::vector<uint8_t> out;
  // Worst case: every data byte and both check bytes doubled, plus two flags and the terminator,
  // 2n + 4 + 3.
  out.reserve(data.size() * 2 + 7);
  out.push_back(kFrameFlag);
  for (uint8_t b : data) PutStuffed(out, b);
  PutStuffed(out, static_cast<uint8_t>(crc & 0xFF));
  PutStuffed(out, static_cast<uint8_t>(crc >> 8));
  out.push_back(kFrameFlag);
  out.push_back(kFrameEnd);
  return out;
}

void FrameReader::Reset() {
  state_ = State::Hunting;
  stored_.clear();
}

FrameReader::Event FrameReader::Feed(uint8_t byte) {
  switch (state_) {
    case State::Hunting:
      if (byte != kFrameFlag) return Event::Stray;
      stored_.clear();
      state_ = State::InFrame;
      return Event::None;
    case State::InFrame:
      if (byte == kFrameEscape) {
        state_ = State::Escaped;
      } else if (byte == kFrameFlag) {
        state_ = State::AfterFlag;
      } else if (stored_.size() >= kFrameMaxStored) {
        state_ = State::Hunting;  // too long: dropped
      } else {
        stored_.push_back(byte);
      }
      return Event::None;
    case State::Escaped:
      if (byte == kFrameFlag || stored_.size() >= kFrameMaxStored) {
        state_ = State::Hunting;  // aborted or too long: dropped
      } else {
        stored_.push_back(static_cast<uint8_t>(byte ^ 0x20));
        state_ = State::InFrame;
      }
      return Event::None;
    case State::AfterFlag:
      if (byte == kFrameEnd) {
        state_ = State::Hunting;
        // The CRC of data followed by its own CRC, low byte first, is 0, so no split is needed.
        // The size test comes first: an empty frame also has CRC 0, and end() - 2 needs two bytes.
        if (stored_.size() < 2 || SerialCrc16(stored_) != 0) return Event::Damaged;
        data_.assign(stored_.begin(), stored_.end() - 2);
        return Event::Frame;
      }
      if (byte == kFrameFlag) {
        // A flag without terminator: what came before was no frame; this flag opens the next.
        stored_.clear();
        state_ = State::InFrame;
      } else {
        state_ = State::Hunting;
        return Event::Stray;
      }
      return Event::None;
  }
  return Event::None;
}

}  // namespace peer
