// The service's answer to a dial-in: a prompt on each carriage return, the client's marker sent back.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace peer {

// How the service answers the dial-in.
struct DialInScript {
  std::string prompt = "\r\nlogin ID=";
  // The first carriage return answered with the prompt (1: the first); 0: none is (silence).
  int firstAnsweredCr = 1;
  // Whether a marker is answered at all.
  bool answerMarker = true;
  // Replies to the first markers in place of the marker itself (for broken or split echoes).
  std::vector<std::vector<uint8_t>> markerReplies;
};

// The marker the client sends once it has seen the prompt, and that comes back whole.
inline const std::vector<uint8_t> kDialInMarker = {0x7E, 0x00, 0x00, 0x7E, 0x0D};

class DialInAnswer {
 public:
  explicit DialInAnswer(DialInScript script) : script_(std::move(script)) {}
  // Examines one byte from the client and appends the service's answer to it to reply.
  // True when the byte completed a marker and it was answered.
  bool Feed(uint8_t byte, std::vector<uint8_t>& reply);
  int CarriageReturns() const { return crs_; }
  int Markers() const { return markers_; }

 private:
  DialInScript script_;
  std::vector<uint8_t> recent_;  // the last bytes, as long as the marker
  int crs_ = 0;
  int markers_ = 0;
};

}  // namespace peer
