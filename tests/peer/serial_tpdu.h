// Transport data units as the service reads and writes them, one per frame.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace peer {

enum class TpduKind : uint8_t {
  ConnectRequest = 0xE0,
  ConnectConfirm = 0xD0,
  Disconnect = 0x80,
  Data = 0xF0,
  Ack = 0xC0,
  Reject = 0x50,
  Error = 0x70,
};

// Data bytes one data unit carries at most.
inline constexpr size_t kUnitData = 1019;
// Bit of a data unit's sequence byte that marks the last unit of a message.
inline constexpr uint8_t kLastUnit = 0x80;

// Reasons of an error unit.
inline constexpr uint8_t kErBadHeader = 0x00;
inline constexpr uint8_t kErUnknownCode = 0x02;
inline constexpr uint8_t kErShortHeader = 0x03;

// The connection request the client must send, byte for byte.
std::span<const uint8_t> ExpectedConnectRequest();

std::vector<uint8_t> ConnectConfirmTpdu();
std::vector<uint8_t> DisconnectTpdu(uint8_t reason);
std::vector<uint8_t> DataTpdu(uint8_t seq, bool last, std::span<const uint8_t> data);
std::vector<uint8_t> AckTpdu(uint8_t next);
std::vector<uint8_t> RejectTpdu(uint8_t next);
std::vector<uint8_t> ErrorTpdu(uint8_t reason);

// A received unit, checked for a sound header.
struct Tpdu {
  TpduKind kind{};
  uint8_t number = 0;  // Data: the sequence byte (with its last-unit bit); Ack, Reject: the next expected
  std::span<const uint8_t> data;  // Data: the carried bytes
};

// Reads a unit's header. On a fault returns false with the error reason to answer with.
bool ParseTpdu(std::span<const uint8_t> frame, Tpdu& out, uint8_t& errorReason);

}  // namespace peer
