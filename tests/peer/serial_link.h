// The simulated service's side of a serial call: dial-in answer, frames and transport, carrying
// whole application messages for the service logic.
#pragma once
#include <cstdint>
#include <deque>
#include <set>
#include <span>
#include <vector>

#include "peer_link.h"
#include "serial_dialin.h"
#include "serial_frames.h"
#include "serial_line.h"
#include "serial_tpdu.h"

namespace peer {

// How the service answers the client's connection request.
enum class ConnectAnswer {
  Confirm,     // a connection confirm
  Disconnect,  // a disconnect request: the call is refused
  Error,       // an error unit
  Silence,     // nothing
  StrayAck,    // an acknowledgement first (the client asks again), a confirm to the next request
};

// Faults the service makes on cue. Counts start at 0 with the connection.
struct SerialFaults {
  std::set<int> badCheckFrames;  // frames sent (the connection confirm is frame 0) whose check is wrong
  std::set<int> duplicateUnits;  // data units sent (first sendings) written twice in a row
  std::set<int> droppedAcks;     // received data units whose acknowledgement is not sent; it is
                                 // sent when the client next acknowledges on its side
  int silentFromUnit = -1;       // from this received data unit on, the service sends nothing
                                 // (until this is set back to -1)
};

struct SerialOptions {
  DialInScript dialIn;
  ConnectAnswer connect = ConnectAnswer::Confirm;
  uint8_t disconnectReason = 0x80;
  // The service's patience while a data unit of its own waits for acknowledgement: the unit is
  // sent again after each silent period, and given up after this many.
  int silentPeriodMs = 11000;
  int tries = 9;
};

// One unit as the service saw or sent it.
struct SerialEvent {
  bool fromClient = false;
  bool damaged = false;  // a received frame with a wrong check (no unit)
  std::vector<uint8_t> tpdu;
};

class SerialLink final : public Link {
 public:
  // fd: the service's end of the line (for example a pty master); it stays the caller's.
  explicit SerialLink(int fd, SerialOptions options = {});

  // Answers a call: the dial-in, then the connection request. Ok once the transport is connected;
  // Closed when the request was refused as scripted.
  LinkResult Accept(int timeoutMs);

  LinkResult ReadMessage(std::vector<uint8_t>& apdu, int timeoutMs) override;
  LinkResult WriteMessage(const std::vector<uint8_t>& apdu) override;
  LinkResult WriteRaw(const std::vector<uint8_t>& bytes) override;
  // Sends a disconnect request when connected.
  void Close() override;

  // Sends one unit as given, in a frame (for scripted units: rejects, errors, odd headers).
  LinkResult SendTpdu(std::span<const uint8_t> tpdu);

  SerialFaults& Faults() { return faults_; }
  bool Connected() const { return connected_; }
  // Whether the unit that completed the last message read carried the last-unit bit.
  bool LastMessageMarked() const { return lastMarked_; }
  int FramesSent() const { return framesSent_; }
  int UnitsSent() const { return unitsSent_; }
  int UnitsReceived() const { return unitsReceived_; }
  const std::vector<SerialEvent>& Events() const { return events_; }

 private:
  // Examines one byte of the frame phase: unit is set when it completed a sound unit (in unit_),
  // strayCr when it was a carriage return outside any frame.
  LinkResult TakeByte(uint8_t byte, bool& unit, bool& strayCr);
  // Waits for the next sound unit.
  LinkResult NextUnit(const LineDeadline& deadline);
  // What every phase does with a unit: data taken and acknowledged, owed acknowledgements repeated.
  LinkResult Common();
  // Sends a unit unless the service is silent.
  LinkResult Send(std::span<const uint8_t> tpdu);
  // Sends a unit in a frame, silent or not.
  LinkResult SendFrame(std::span<const uint8_t> tpdu);
  // Answers the dial-in byte; true once the marker has been answered.
  LinkResult DialInByte(uint8_t byte, bool& answered);
  // Before a unit is first sent: passes over the client's acknowledgements that have already
  // arrived and still expect it (they say nothing new), up to the first other unit, which is held.
  LinkResult Drain();
  bool Silent() const;
  bool TakeMessage(std::vector<uint8_t>& apdu);
  void Reset();

  SerialLine line_;
  SerialOptions options_;
  SerialFaults faults_;
  DialInAnswer dialIn_;
  FrameReader reader_;
  std::vector<uint8_t> frame_;
  Tpdu unit_;
  bool held_ = false;  // unit_ waits to be taken again
  bool connected_ = false;
  bool ackOwed_ = false;
  uint8_t sendSeq_ = 0;
  uint8_t recvSeq_ = 0;
  int framesSent_ = 0;
  int unitsSent_ = 0;
  int unitsReceived_ = 0;
  // Received bytes not yet delivered, and where in them each unit with the last-unit bit ended.
  std::vector<uint8_t> inbox_;
  std::deque<size_t> markedEnds_;
  bool lastMarked_ = false;
  std::vector<SerialEvent> events_;
};

}  // namespace peer
