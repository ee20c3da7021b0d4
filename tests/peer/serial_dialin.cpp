/*
 * Watches the client's bytes through a sliding window as long as the marker and, at each carriage
 * return, answers either a marker or a plain return as the script says.
 */
#include "serial_dialin.h"

namespace peer {

bool DialInAnswer::Feed(uint8_t byte, std::vector<uint8_t>& reply) {
  recent_.push_back(byte);
  if (recent_.size() > kDialInMarker.size()) recent_.erase(recent_.begin());
  if (byte != 0x0D) return false;
  if (recent_ == kDialInMarker) {
    recent_.clear();
    const size_t index = static_cast<size_t>(markers_++);
    if (!script_.answerMarker) return false;
    const std::vector<uint8_t>& answer = index < script_.markerReplies.size() ? script_.markerReplies[index] : kDialInMarker;
    reply.insert(reply.end(), answer.begin(), answer.end());
    return true;
  }
  // A marker's own carriage return has left above, so it neither counts here nor draws a prompt.
  ++crs_;
  if (script_.firstAnsweredCr > 0 && crs_ >= script_.firstAnsweredCr) reply.insert(reply.end(), script_.prompt.begin(), script_.prompt.end());
  return false;
}

}  // namespace peer
