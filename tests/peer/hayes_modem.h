// A simulated Hayes modem on a pseudo-terminal: AT commands with echo, result words and S-registers,
// scripted dial results per number, data mode carrying the call to the simulated service, and the
// escape sequence after guard silence.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serial_link.h"

namespace peer {

class PagingService;

// What the modem answers to one dialled number.
struct DialScript {
  std::vector<std::string> lines;  // sent first, e.g. "CARRIER 28800", "PROTOCOL: LAPM"
  std::string result;              // the final line, e.g. "CONNECT 9600", "BUSY"; empty: silence
  int delayMs = 0;                 // on the tick, before the first line
  bool carrier = true;             // a CONNECT brings the carrier up
};

struct ModemOptions {
  std::map<std::string, DialScript> numbers;  // by the number as dialled (after ATD and T or P)
  DialScript otherNumbers{{}, "CONNECT 9600", 0, true};
  bool errorToFactoryReset = false;  // ERROR to every command line holding &F
  std::set<std::string> refusedLines;  // ERROR to these command lines, as received
  int silentCommandLines = 0;        // the first command lines get no answer at all, not even an echo
  bool keepCarrier = false;          // the escape sequence is never recognised: the call stays up
  bool labelRegisters = false;       // a register query answers "S07=045" instead of "045"
  std::map<int, int> registers;      // values over the defaults (after every &F as well)
  int stallRealMs = 0;               // real time taken over each command line, as by a thread slow to run
  SerialOptions service;             // how the service behind a call answers
};

class HayesModem {
 public:
  // service: the far end of a call; nullptr makes data mode a loopback.
  HayesModem(PagingService* service, ModemOptions options = {});
  ~HayesModem();
  HayesModem(const HayesModem&) = delete;
  HayesModem& operator=(const HayesModem&) = delete;

  // Opens the pseudo-terminal and starts answering; returns the path the client opens.
  std::string Start();
  void Stop();

  // What the modem took from the client: command lines as received ("AT..."), and the events
  // "<escape>", "<abort>" (a byte that stopped a dial), "<cr>" (a bare carriage return in command mode),
  // "<dtr>" (DTR dropped), "<hangup>".
  std::vector<std::string> Transcript() const;
  bool InCall() const { return inCall_; }
  int Register(int number) const;
  // Bytes the client sent in data mode.
  size_t DataBytes() const { return dataBytes_; }
  // Drops the carrier of a call in progress (the far end hangs up).
  void DropCarrier();
  // True when the modem has nothing to do before time moves past now: every byte the client sent
  // taken and acted on, no line change or carrier drop unseen, no scripted answer or escape due by now.
  // For a test clock that waits for the modem; safe from any thread, never reads the tick.
  bool Quiet(uint32_t now) const;

 private:
  struct Call;
  enum class Mode { Command, Dialling, Data };

  void Run();
  void PublishDue();
  void Reset();
  void CommandByte(uint8_t b);
  void Execute(const std::string& line);
  void Reply(const std::string& text);
  void Result(const char* word);
  void StartDial(const std::string& number);
  void DialStep();
  void EnterData(bool carrier);
  void DataByte(uint8_t b);
  void EscapeStep();
  void HangUp();
  void Note(const std::string& entry);
  void WriteClient(const std::string& bytes);
  uint32_t GuardMs() const;

  PagingService* service_;
  ModemOptions options_;
  mutable std::mutex masterMu_;  // master_ and path_ against Quiet
  int master_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> inCall_{false};
  std::atomic<bool> dropCarrier_{false};
  std::atomic<size_t> dataBytes_{0};
  // What Quiet reads: the thread is between waits, and the tick of its next timed step.
  std::atomic<bool> busy_{false};
  std::atomic<bool> due_{false};
  std::atomic<uint32_t> dueAt_{0};
  std::atomic<int> dtrDrops_{0};
  mutable std::mutex mu_;
  std::vector<std::string> transcript_;
  std::map<int, int> regs_;

  // Modem state, touched only by the modem's thread (registers also under mu_).
  Mode mode_ = Mode::Command;
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int linesSeen_ = 0;
  std::string line_;
  DialScript dial_;
  uint32_t dialAt_ = 0;
  size_t dialLine_ = 0;
  uint32_t lastClientByte_ = 0;
  std::string escapeHeld_;
  uint32_t escapeAt_ = 0;
  std::unique_ptr<Call> call_;
};

}  // namespace peer
