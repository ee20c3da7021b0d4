// The millisecond tick counter behind every deadline, replaceable so time-outs run in virtual time.
#pragma once
#include <atomic>
#include <cstdint>

namespace zel {

// A source of 32-bit millisecond ticks; the counter wraps after about 49.7 days.
class TickSource {
 public:
  virtual uint32_t Now() = 0;

 protected:
  ~TickSource() = default;
};

// The tick of the installed source (the monotonic system clock unless a test replaced it).
uint32_t TickCount();

// Installs a source for the whole process; nullptr restores the system clock. Returns the previous one.
TickSource* SetTickSource(TickSource* source);

// True when tick a lies after tick b, correct across the wrap.
constexpr bool TickAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// A clock that moves only when told to, and optionally by a step at every reading, so that wait
// loops that poll the clock reach their deadlines without real time passing. Safe to read and move
// from several threads (a test and the simulated service beside it).
class VirtualClock final : public TickSource {
 public:
  explicit VirtualClock(uint32_t start = 0, uint32_t stepPerRead = 0) : now_(start), step_(stepPerRead) {}
  uint32_t Now() override { return now_.fetch_add(step_.load()); }
  void Advance(uint32_t ms) { now_ += ms; }
  void SetStep(uint32_t ms) { step_ = ms; }
  uint32_t Peek() const { return now_.load(); }

 private:
  std::atomic<uint32_t> now_;
  std::atomic<uint32_t> step_;
};

// Installs a source for the lifetime of the guard.
class ScopedTickSource {
 public:
  explicit ScopedTickSource(TickSource* source) : previous_(SetTickSource(source)) {}
  ~ScopedTickSource() { SetTickSource(previous_); }
  ScopedTickSource(const ScopedTickSource&) = delete;
  ScopedTickSource& operator=(const ScopedTickSource&) = delete;

 private:
  TickSource* previous_;
};

// True while a test clock is installed: wait loops then keep each real sleep short.
bool TickIsVirtual();

}  // namespace zel
