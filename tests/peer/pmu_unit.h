// The simulated pager unit on a pseudo-terminal: command frames, one-byte answers, identification and
// status replies, stored data and messages sent in blocks, and transmissions received in blocks,
// decoded and recorded, with their outcome announced after a delay on the tick. Faults on request.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "held_clock.h"

namespace zeltest {
class PtyPair;
}

namespace peer {

struct PmuStored {
  uint8_t number = 1;
  uint8_t flags = 0;
  std::string text;  // sent with a closing 0x03
};

struct PmuRecipient {
  char type = '?';
  std::string pin;
};

// One transmission as the unit understood it.
struct PmuSent {
  signed char kind = 0;
  std::vector<PmuRecipient> recipients;
  uint8_t msgNumber = 0;
  std::string text;
  std::vector<size_t> partPayloads;  // data bytes of each part, after its part header
  std::vector<size_t> partLengths;   // bytes of each part as transferred
};

enum class PmuOutcome { Transmitted, Failed, Never };

struct PmuFaults {
  bool silent = false;        // answers nothing
  bool garbage = false;       // answers every frame with a few wrong bytes
  bool endless = false;       // streams bytes without end
  int nakBlocks = 0;          // refuses this many received blocks
  bool wrongBlockNumber = false;  // numbers its first sent block 2
};

class PmuUnitSim {
 public:
  // model: 112, 1800 or 1000.
  explicit PmuUnitSim(int model);
  ~PmuUnitSim();
  PmuUnitSim(const PmuUnitSim&) = delete;
  PmuUnitSim& operator=(const PmuUnitSim&) = delete;

  // Opens the pseudo-terminal and serves it; returns the path the client opens.
  std::string Start();
  void Stop();

  void AddMessage(PmuStored message);
  void SetReplies(std::vector<std::string> replies);
  // The outcome of the last part of each transmission, announced delayMs (on the tick) after it.
  void SetOutcome(PmuOutcome outcome, uint32_t delayMs);
  void SetTransmitter(bool on);
  void SetInRange(bool in);
  void SetBusy(bool busy);
  void SetFaults(const PmuFaults& faults);
  // Writes bytes unasked, as a unit does between dialogues.
  void SendStray(std::vector<uint8_t> bytes);

  std::vector<PmuSent> Sent() const;
  // Command codes in the order received, with their arguments after a blank.
  std::vector<std::string> Commands() const;
  std::string ClockSet() const;
  // True while the unit has unread bytes from the client, is answering them, or moved a byte less
  // than a moment ago.
  bool Working() const;

 private:
  struct Line;
  void Run();
  void Handle(Line& line, const std::string& frame);
  void Receive(Line& line, size_t length);
  void Decode(const std::vector<uint8_t>& data);
  std::vector<uint8_t> Identity() const;
  std::vector<uint8_t> Status() const;
  std::vector<uint8_t> StoredData() const;

  const int model_;
  mutable std::mutex mu_;
  std::shared_ptr<zeltest::PtyPair> pty_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answering_{false};
  zeltest::HeldClock::Activity moved_;
  std::vector<PmuStored> messages_;
  std::vector<std::string> replies_;
  PmuOutcome outcome_ = PmuOutcome::Transmitted;
  uint32_t delayMs_ = 2000;
  bool transmitter_ = true;
  bool inRange_ = true;
  bool busy_ = false;
  PmuFaults faults_;
  std::vector<uint8_t> stray_;
  std::vector<PmuSent> sent_;
  std::vector<std::string> commands_;
  std::string clock_;
  // Transmission state.
  char statusDigit_ = '0';
  bool announcePending_ = false;
  uint32_t announceAt_ = 0;
  char announceDigit_ = '0';
  std::vector<uint8_t> assembling_;
  size_t assembleTotal_ = 0;
  PmuSent current_;
};

}  // namespace peer
