/*
 * Plays a pager unit at the master end of a pseudo-terminal. One thread collects the bytes between
 * two 0x19 in Run and passes each frame to Handle, which answers at once or enters a block
 * transfer: SendBlocks for stored data, Receive for a transmission. Receive joins the parts,
 * Decode records the result, and the outcome is only scheduled, to be announced by a later pass of
 * Run. Callers share the state with this thread under mu_, which is released before a block
 * transfer so that they need not wait for the client.
 */
#include "pmu_unit.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "pty_pair.h"
#include "tick.h"

namespace peer {

namespace {

constexpr uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, FRAME = 0x19;
constexpr int kIdleSliceMs = 5;
// Real time the unit waits for the client's next byte inside a dialogue.
constexpr int kDialogueMs = 5000;
constexpr size_t kBlock = 128;

void Put(std::vector<uint8_t>& v, const char* text) { v.insert(v.end(), text, text + std::strlen(text)); }

size_t Be16(const uint8_t* p) { return static_cast<size_t>(p[0]) << 8 | p[1]; }

}  // namespace

// The unit's end of the line: bytes with real-time limits that give up when the unit stops.
struct PmuUnitSim::Line {
  int fd;
  const std::atomic<bool>& stop;
  zeltest::HeldClock::Activity& moved;

  void Moved() { moved.Mark(); }

  // The next byte, or -1 after ms of silence or a stop.
  int Read(int ms) {
    // Reading comes before polling, so a waiting byte costs no delay; with ms equal to one slice,
    // a byte that arrives during the poll is left for the next call.
    for (int waited = 0; waited < ms && !stop; waited += kIdleSliceMs) {
      uint8_t b = 0;
      ssize_t n = read(fd, &b, 1);
      if (n == 1) {
        Moved();
        return b;
      }
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, kIdleSliceMs);
    }
    return -1;
  }
  void Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !stop) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        Moved();
      } else {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, kIdleSliceMs);
      }
    }
  }
  void Write(uint8_t b) { Write(std::vector<uint8_t>{b}); }

  // Sends data in 128-byte blocks once the client asks with NAK; false when the client gives up.
  bool SendBlocks(const std::vector<uint8_t>& data, bool wrongFirstNumber) {
    int c;
    while ((c = Read(kDialogueMs)) != NAK) {
      if (c < 0) return false;
    }
    uint8_t number = 1;
    // The offset == 0 test makes empty data go out as one block of zeros. 784 bytes take seven
    // blocks, the last with 16 data bytes and 112 zeros.
    for (size_t offset = 0; offset < data.size() || offset == 0;) {
      std::vector<uint8_t> block{SOH, wrongFirstNumber ? uint8_t(number + 1) : number,
                                 static_cast<uint8_t>(~number)};
      // Only the first try carries the wrong number, next to the complement of the right one; a
      // NAK leaves offset and number alone, so the repeat is correct.
      wrongFirstNumber = false;
      uint8_t sum = 0;
      for (size_t i = 0; i < kBlock; ++i) {
        uint8_t b = offset + i < data.size() ? data[offset + i] : 0;
        block.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
      }
      block.push_back(sum);
      Write(block);
      c = Read(kDialogueMs);
      if (c == ACK) {
        offset += kBlock;
        number = number == 255 ? 1 : number + 1;
        if (offset >= data.size()) break;
      } else if (c != NAK) {
        return false;  // CAN or silence
      }
    }
    Write(EOT);
    return Read(kDialogueMs) == ACK;
  }
};

PmuUnitSim::PmuUnitSim(int model) : model_(model) {}

PmuUnitSim::~PmuUnitSim() { Stop(); }

std::string PmuUnitSim::Start() {
  Stop();
  pty_ = std::make_shared<zeltest::PtyPair>();
  fd_ = fcntl(pty_->master(), F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("cannot duplicate the line's descriptor");
  // Must precede the thread: Stop has just set the flag, and Run would return at once.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return pty_->slavePath();
}

void PmuUnitSim::Stop() {
  stop_ = true;
  // The thread is joined before its descriptor is closed, so it cannot read or write a number the
  // system has handed out again.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pty_.reset();
}

void PmuUnitSim::AddMessage(PmuStored message) {
  std::lock_guard<std::mutex> g(mu_);
  messages_.push_back(std::move(message));
}
void PmuUnitSim::SetReplies(std::vector<std::string> replies) {
  std::lock_guard<std::mutex> g(mu_);
  replies_ = std::move(replies);
}
void PmuUnitSim::SetOutcome(PmuOutcome outcome, uint32_t delayMs) {
  std::lock_guard<std::mutex> g(mu_);
  outcome_ = outcome;
  delayMs_ = delayMs;
}
void PmuUnitSim::SetTransmitter(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  transmitter_ = on;
}
void PmuUnitSim::SetInRange(bool in) {
  std::lock_guard<std::mutex> g(mu_);
  inRange_ = in;
}
void PmuUnitSim::SetBusy(bool busy) {
  std::lock_guard<std::mutex> g(mu_);
  busy_ = busy;
}
void PmuUnitSim::SetFaults(const PmuFaults& faults) {
  std::lock_guard<std::mutex> g(mu_);
  faults_ = faults;
}
void PmuUnitSim::SendStray(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> g(mu_);
  stray_ = std::move(bytes);
}
std::vector<PmuSent> PmuUnitSim::Sent() const {
  std::lock_guard<std::mutex> g(mu_);
  return sent_;
}
std::vector<std::string> PmuUnitSim::Commands() const {
  std::lock_guard<std::mutex> g(mu_);
  return commands_;
}
std::string PmuUnitSim::ClockSet() const {
  std::lock_guard<std::mutex> g(mu_);
  return clock_;
}

bool PmuUnitSim::Working() const {
  // The three tests cover one another's gaps: a dialogue in which the client pauses, a frame just
  // read but not yet in Handle, and bytes still in the line.
  return answering_ || moved_.Recent() || zeltest::HeldClock::Unread(fd_);
}

void PmuUnitSim::Run() {
  Line line{fd_, stop_, moved_};
  std::string frame;
  bool inFrame = false;
  while (!stop_) {
    PmuFaults faults;
    {
      std::lock_guard<std::mutex> g(mu_);
      faults = faults_;
      if (announcePending_ && !zel::TickAfter(announceAt_, zel::TickCount())) {
        announcePending_ = false;
        // The digit changes before the line feed goes out, so a client that asks for the status on
        // seeing it gets the outcome.
        statusDigit_ = announceDigit_;
        line.Write(0x0A);
      }
      if (!stray_.empty()) line.Write(stray_);
      stray_.clear();
    }
    // The endless stream is not work the client waits for: it does not hold the clock.
    if (faults.endless) {
      static const std::vector<uint8_t> kStream(64, 'A');
      // A full line drops what does not fit.
      [[maybe_unused]] ssize_t n = write(fd_, kStream.data(), kStream.size());
    }
    int c = line.Read(kIdleSliceMs);
    if (c < 0) continue;
    // The same byte opens and closes a frame, so inFrame tells which it is; bytes outside a frame
    // are dropped.
    if (c != FRAME) {
      if (inFrame) frame += static_cast<char>(c);
      continue;
    }
    if (!inFrame) {
      inFrame = true;
      frame.clear();
      continue;
    }
    inFrame = false;
    // Frames swallowed here or answered with garbage do not reach Handle and so are missing from
    // Commands().
    if (faults.silent || faults.endless) continue;
    if (faults.garbage) {
      line.Write(std::vector<uint8_t>{'?', 0x7F, '?'});
      continue;
    }
    answering_ = true;
    Handle(line, frame);
    answering_ = false;
  }
}

std::vector<uint8_t> PmuUnitSim::Identity() const {
  std::vector<uint8_t> r;
  Put(r, "VORLAN2WAY");
  Put(r, "PG01");
  r.push_back('X');
  Put(r, model_ == 1000 ? "33334444" : "18000001");
  Put(r, "SN00000001");
  r.push_back(EOT);
  return r;
}

// The caller holds mu_. The reply is 35 bytes, '0' where nothing else is set, and an EOT; byte 1
// is the digit that an announcement changes, byte 31 the number of replies in binary.
std::vector<uint8_t> PmuUnitSim::Status() const {
  std::vector<uint8_t> r(35, '0');
  r[1] = static_cast<uint8_t>(statusDigit_);
  r[3] = inRange_ ? '0' : '1';
  r[4] = transmitter_ ? '1' : '0';
  r[5] = 'A';
  r[6] = 'B';
  // 2:35 PM; the 1800 keeps its date day first.
  std::memcpy(&r[20], "1435", 4);
  std::memcpy(&r[24], "191226", 6);
  r[30] = 0;
  r[31] = static_cast<uint8_t>(replies_.size());
  r[32] = 0;
  r[33] = 16;
  r.push_back(EOT);
  return r;
}

// The caller holds mu_. The 112 returns a fixed 784-byte image with 16 slots of 16 bytes from
// offset 283, text padded with blanks; further replies are left out. The others return a 16-byte
// record per reply, with its length in the last byte, and eight closing zeros: "Yes" becomes three
// letters, twelve zeros and a 3.
std::vector<uint8_t> PmuUnitSim::StoredData() const {
  if (model_ == 112) {
    std::vector<uint8_t> data(784, 0);
    for (size_t i = 0; i < replies_.size() && i < 16; ++i) {
      uint8_t* slot = &data[283 + 16 * i];
      std::memset(slot, ' ', 15);
      std::memcpy(slot, replies_[i].data(), std::min<size_t>(15, replies_[i].size()));
    }
    return data;
  }
  std::vector<uint8_t> data;
  for (const std::string& reply : replies_) {
    std::vector<uint8_t> record(16, 0);
    size_t n = std::min<size_t>(15, reply.size());
    std::memcpy(record.data(), reply.data(), n);
    record[15] = static_cast<uint8_t>(n);
    data.insert(data.end(), record.begin(), record.end());
  }
  data.insert(data.end(), 8, 0);
  return data;
}

void PmuUnitSim::Handle(Line& line, const std::string& frame) {
  const std::string code = frame.substr(0, 2);
  // Byte 2 only separates code and argument: "16 00A0" gives code 16 and the argument 00A0, read
  // below as 160 bytes.
  std::string arg = frame.size() > 3 ? frame.substr(3) : std::string();
  std::unique_lock<std::mutex> g(mu_);
  commands_.push_back(arg.empty() ? code : code + " " + arg);
  if (code == "17") {
    if (model_ == 112) return line.Write(NAK);
    return line.Write(Identity());
  }
  if (code == "18") return line.Write(Status());
  if (code == "04" || code == "02") {
    if ((code == "04") != (model_ == 112)) return line.Write(NAK);
    std::vector<uint8_t> data = StoredData();
    bool wrong = faults_.wrongBlockNumber;
    g.unlock();
    line.Write(EOT);
    line.SendBlocks(data, wrong);
    return;
  }
  if (code == "05") {
    clock_ = arg;
    return line.Write(EOT);
  }
  if (code == "1b") {
    if (messages_.empty()) return line.Write(NAK);
    PmuStored m = messages_.front();
    messages_.erase(messages_.begin());
    bool wrong = faults_.wrongBlockNumber;
    g.unlock();
    std::vector<uint8_t> data(21, ' ');
    data[0] = 0x01;
    data[1] = 0x00;
    data[2] = m.number;
    data[3] = m.flags;
    std::memcpy(&data[5], "14", 2);
    data[7] = ':';
    std::memcpy(&data[8], "35", 2);
    std::memcpy(&data[13], model_ == 1800 ? "19/12/26" : "12/19/26", 8);
    data.insert(data.end(), m.text.begin(), m.text.end());
    data.push_back(0x03);
    line.Write(EOT);
    line.SendBlocks(data, wrong);
    return;
  }
  if (code == "16") {
    if (busy_ || !transmitter_ || !inRange_) return line.Write(NAK);
    size_t length = std::strtoul(arg.c_str(), nullptr, 16);
    // A new transmission clears the old outcome, so that a late announcement is not taken for this
    // one's.
    statusDigit_ = '0';
    announcePending_ = false;
    // Receive locks mu_ itself; entering it with the lock held would deadlock.
    g.unlock();
    line.Write(EOT);
    Receive(line, length);
    return;
  }
  line.Write(NAK);
}

void PmuUnitSim::Receive(Line& line, size_t length) {
  int naks;
  {
    std::lock_guard<std::mutex> g(mu_);
    naks = faults_.nakBlocks;
  }
  std::vector<uint8_t> part;
  uint8_t expected = 1;
  line.Write(NAK);
  for (;;) {
    int c = line.Read(kDialogueMs);
    if (c < 0) return;
    if (c == EOT) {
      line.Write(ACK);
      break;
    }
    if (c != SOH) continue;
    std::vector<uint8_t> block;
    // After SOH come 131 bytes: number at 0, complement at 1, data at 2 to 129, sum at 130.
    for (size_t i = 0; i < kBlock + 3; ++i) {
      int b = line.Read(kDialogueMs);
      if (b < 0) return;
      block.push_back(static_cast<uint8_t>(b));
    }
    uint8_t sum = 0;
    for (size_t i = 2; i < kBlock + 2; ++i) sum = static_cast<uint8_t>(sum + block[i]);
    const bool good = block[0] == expected && block[1] == static_cast<uint8_t>(~expected) && sum == block[kBlock + 2];
    if (!good || naks > 0) {
      if (good) --naks;
      line.Write(NAK);
      continue;
    }
    part.insert(part.end(), block.begin() + 2, block.begin() + 2 + kBlock);
    expected = expected == 255 ? 1 : expected + 1;
    line.Write(ACK);
  }
  // Cuts the padding of the last block: a length of 160 arrives as 256 bytes. If fewer bytes came
  // than announced, all are kept.
  part.resize(std::min(part.size(), length));

  std::lock_guard<std::mutex> g(mu_);
  current_.partLengths.push_back(part.size());
  // The 112 takes byte 12, then byte 69 of the result, twice.
  if (model_ == 112) {
    // Undone from the back: byte 70 repeats byte 69 of data already one longer, so removing byte
    // 13 first would shift it. partLengths above still counts the doubled bytes.
    if (part.size() >= 71 && part[70] == part[69]) part.erase(part.begin() + 70);
    if (part.size() >= 14 && part[13] == part[12]) part.erase(part.begin() + 13);
  }
  bool last = true;
  if (!part.empty() && part[0] == 0xF8 && part.size() >= 6) {
    // Byte 3 is zero in the first part, whose header has 10 bytes: bytes 4 and 5 give the payload,
    // 6 to 9 the total, high byte first. Later headers have 6. With a total of 700, a first
    // payload of 500 leaves the message open, and a second of 200 completes it.
    const bool first = part[3] == 0;
    const size_t header = first ? 10 : 6;
    const size_t payload = std::min(Be16(&part[4]), part.size() - std::min(header, part.size()));
    if (first && part.size() >= 10) {
      assembling_.clear();
      assembleTotal_ = Be16(&part[6]) << 16 | Be16(&part[8]);
    }
    if (part.size() >= header) assembling_.insert(assembling_.end(), part.begin() + header, part.begin() + header + payload);
    current_.partPayloads.push_back(payload);
    last = assembling_.size() >= assembleTotal_;
    if (last) Decode(assembling_);
  } else {
    current_.partPayloads.push_back(part.size());
    Decode(part);
  }
  const char transmitted = '8', failed = '4';
  // The outcome set applies to the last part only; an earlier part is announced with '8' even
  // under Never.
  if (!last || outcome_ != PmuOutcome::Never) {
    announcePending_ = true;
    announceAt_ = zel::TickCount() + delayMs_;
    announceDigit_ = !last || outcome_ == PmuOutcome::Transmitted ? transmitted : failed;
  }
}

// The caller holds mu_. Kinds are signed, so 0xFD is -3 and 0xF7 is -9; these two carry
// recipients, other kinds a message number. FD 1A 'P' '1' '2' 1F 'H' 'i' gives one recipient of
// type P with PIN 12 and the text Hi.
void PmuUnitSim::Decode(const std::vector<uint8_t>& data) {
  PmuSent& s = current_;
  if (data.empty()) return;
  s.kind = static_cast<signed char>(data[0]);
  size_t i = 1;
  if (s.kind == -3 || s.kind == -9) {
    while (i < data.size() && data[i] == 0x1A) {
      PmuRecipient r;
      ++i;
      if (i < data.size() && (data[i] == 'P' || data[i] == 'U' || data[i] == 'E')) r.type = static_cast<char>(data[i++]);
      while (i < data.size() && data[i] != 0x1F) r.pin += static_cast<char>(data[i++]);
      ++i;
      s.recipients.push_back(r);
    }
    if (s.kind == -9 && i < data.size() && data[i] == 0x1F) ++i;
  } else if (i < data.size()) {
    s.msgNumber = data[i++];
  }
  if (i < data.size()) s.text.assign(data.begin() + static_cast<long>(i), data.end());
  sent_.push_back(s);
  current_ = PmuSent{};
}

}  // namespace peer
