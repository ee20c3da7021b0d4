// One client connection as the simulated service sees it: whole APDUs in and out, over TCP or the serial stack.
#pragma once
#include <cstdint>
#include <vector>

namespace peer {

enum class LinkResult { Ok, Timeout, Closed, Error };

class Link {
 public:
  virtual ~Link() = default;
  // Waits up to timeoutMs (measured on the replaceable tick; negative: no limit) for one whole
  // application message (one APDU) from the client. A message whose bytes are still arriving when the
  // time is up is read on while they keep coming.
  virtual LinkResult ReadMessage(std::vector<uint8_t>& apdu, int timeoutMs) = 0;
  // Sends one whole application message.
  virtual LinkResult WriteMessage(const std::vector<uint8_t>& apdu) = 0;
  // Sends raw bytes at the link's lowest level (for faults such as a close in the middle of a packet).
  virtual LinkResult WriteRaw(const std::vector<uint8_t>& bytes) = 0;
  // Ends the connection (a serial link disconnects its transport first).
  virtual void Close() = 0;
};

}  // namespace peer
