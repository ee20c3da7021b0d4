// Benchmark: a 250-byte page to the 112 model of the simulated unit over a pseudo-terminal in real
// time, split into frame pacing, block transfer and outcome wait, each beside its nominal figure (the
// frame's pauses, 9,600 bit/s for the blocks, the unit's announcement delay); then the CPU time of a
// 360 s outcome wait in virtual time beside its limit.
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "held_clock.h"
#include "pmu/pmu.h"
#include "pmu/pmublocks.h"
#include "pmu/pmulink.h"
#include "pmu/pmuunit.h"
#include "pmu_unit.h"
#include "serial_ports.h"
#include "tick.h"

namespace {

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

constexpr uint32_t kAnnounceMs = 500;

// Phase marks taken from the progress calls of one send.
struct Marks {
  double start = 0, firstBlock = 0, lastBlock = 0, end = 0;
  double blocks = 0;  // time inside block transfers, summed over the parts
  double partStart = 0;
  int parts = 0;
};
Marks g_marks;

int Mark(int stage, int a, int) {
  double now = WallMs();
  if (stage == 1 && a == 100) {
    g_marks.blocks += now - g_marks.partStart;
    g_marks.lastBlock = now;
  }
  if (stage == 2 && g_marks.parts < a) g_marks.parts = a;
  return 1;
}

int Quiet(int, int, int) { return 1; }

}  // namespace

int main() {
  zeltest::ScopedRegistry registry;
  peer::PmuUnitSim sim(112);
  zeltest::MapComPort(1, sim.Start());
  sim.SetOutcome(peer::PmuOutcome::Transmitted, kAnnounceMs);
  PmuResetState();
  if (PmuOpen(nullptr) != PAGER_OK) {
    std::fprintf(stderr, "pmu_send: the simulated unit did not open\n");
    return 1;
  }

  // Frame pacing: "16" with its four-digit argument, 10 bytes.
  double t0 = WallMs();
  PmuSendCommand("16", {{"0070", 4}});
  double frame = WallMs() - t0;
  PmuDrainInput();
  // 9 bytes: 300 ms, the break's 200 ms, 100 ms after each byte but the last.
  const double framePart = 300 + 200 + 8 * 100;

  // Blocks: one part of 112 bytes, once the unit agreed.
  uint8_t answer = 0;
  PmuReadByte(&answer);
  std::vector<uint8_t> part(112, 'x');
  size_t length = part.size();
  t0 = WallMs();
  PmuStatus s = PmuSendBlocks(part.data(), &length);
  double block = WallMs() - t0;
  const double blockNominal = 132 * 10 * 1000.0 / 9600;  // one SOH block at 9,600 bit/s
  zel::SleepTicks(kAnnounceMs + 200);
  PmuDrainInput();

  // The whole page: three parts, each identified, framed, transferred and awaited.
  std::string text(250 - 11, 'p');
  PmuMessage m;
  m.kind = -3;
  m.recipients[0] = "5551234";
  m.recipientTypes[0] = 'P';
  m.sendData = text.data();
  m.sendLength = static_cast<uint32_t>(text.size());
  m.progress = Mark;
  g_marks = Marks{};
  g_marks.start = g_marks.partStart = WallMs();
  s = PmuSendMessage(&m, true);
  double total = WallMs() - g_marks.start;
  const double lastWait = WallMs() - g_marks.lastBlock;
  // The announcement, then one identification: frames "17" and "18" of 4 bytes each.
  const double waitNominal = kAnnounceMs + 2 * (300 + 200 + 3 * 100);
  PmuClose();

  std::printf("250-byte page to the 112 model over a pty, real time (status %u, %d parts)\n", s, g_marks.parts);
  std::printf("  whole page                 %8.0f ms\n", total);
  std::printf("  frame \"16\" + argument      %8.0f ms   nominal pacing %6.0f ms\n", frame, framePart);
  std::printf("  one 112-byte part's blocks %8.1f ms   at 9600 bit/s  %6.1f ms\n", block, blockNominal);
  std::printf("  last part's outcome wait   %8.0f ms   announcement and identification %6.0f ms\n", lastWait,
              waitNominal);
  (void)s;

  // A 360 s wait in virtual time: the unit never reports.
  zeltest::HeldClock clock(25, [&sim] { return sim.Working(); });
  {
    zel::ScopedTickSource ticks(&clock);
    sim.SetOutcome(peer::PmuOutcome::Never, 0);
    PmuResetState();
    if (PmuOpen(nullptr) != PAGER_OK) std::fprintf(stderr, "pmu_send: the unit did not open in virtual time\n");
    std::string hello = "hello";
    PmuMessage w;
    w.kind = -3;
    w.recipients[0] = "5551234";
    w.recipientTypes[0] = 'P';
    w.sendData = hello.data();
    w.sendLength = 5;
    w.progress = Quiet;
    double cpu0 = CpuMs(), wall0 = WallMs();
    uint32_t v0 = clock.Peek();
    PmuStatus ws = PmuSendMessage(&w, true);
    double cpu = CpuMs() - cpu0, wall = WallMs() - wall0;
    PmuClose();
    const double limitMs = 3600;  // 1% of the 360 s waited
    std::printf("360 s outcome wait in virtual time (status %u, %.0f s virtual)\n", ws, (clock.Peek() - v0) / 1000.0);
    std::printf("  CPU %8.0f ms   wall %8.0f ms   limit %6.0f ms CPU %s\n", cpu, wall, limitMs,
                cpu <= limitMs ? "(within)" : "(OVER)");
  }
  sim.Stop();
  return 0;
}
