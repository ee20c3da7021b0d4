// Benchmark: bytes per second through ComWrite on a pseudo-terminal at three speeds, each beside the
// speed's own limit (10 bits a byte), and the modem's dial-to-connected time in virtual time beside the
// sum of the waits it is made of.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "devices/zelcomport.h"
#include "devices/zelmodem.h"
#include "hayes_modem.h"
#include "pty_pair.h"
#include "serial_ports.h"
#include "tick.h"

namespace {

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void Throughput() {
  constexpr int32_t kBytes = 1 << 20;
  std::printf("ComWrite on a pseudo-terminal (%d bytes a run; a pseudo-terminal does not pace by speed)\n", kBytes);
  std::printf("%10s %16s %16s\n", "speed", "bytes/s", "limit bytes/s");
  for (int32_t speed : {9600, 19200, 115200}) {
    zeltest::PtyPair pty;
    zeltest::MapComPort(3, pty.slavePath());
    ComPort* port = ComOpen(3, 0, 0, speed);
    if (!port) {
      std::printf("cannot open the port\n");
      return;
    }
    std::atomic<bool> stop{false};
    std::thread reader([&] {
      std::vector<char> buf(65536);
      while (!stop) {
        pollfd p{pty.master(), POLLIN, 0};
        if (poll(&p, 1, 10) > 0) (void)!read(pty.master(), buf.data(), buf.size());
      }
    });
    std::vector<char> data(kBytes, 'x');
    const double start = WallSeconds();
    const int32_t sent = ComWrite(port, data.data(), kBytes, 60.0f);
    const double took = WallSeconds() - start;
    stop = true;
    reader.join();
    ComClose(port);
    std::printf("%10d %16.0f %16d\n", speed, sent / took, speed / 10);
  }
}

void DialTime() {
  peer::HayesModem modem(nullptr);
  zeltest::MapComPort(3, modem.Start());
  zel::VirtualClock clock(0, 1);
  zel::ScopedTickSource use(&clock);
  cZelModem m;
  m.ComNumber = 3;
  m.SetPhoneNumber("5551234");
  m.SetInitString(nullptr);
  const uint32_t start = clock.Peek();
  const ZelStatus s = m.Connect();
  const uint32_t took = clock.Peek() - start;
  // The waits a dial is made of: 0.2 s of quiet before each of the 9 commands (echo off, init, four
  // register queries, "ATD", the dial letter, the number) and the carrier test one second after CONNECT.
  const uint32_t waits = 9 * 200 + 1000;
  std::printf("\ndial to connected (virtual time): %u ms, status %d; the quiet waits and carrier test in it: %u ms"
              " (the rest is reading the answers)\n",
              took,
              static_cast<int>(s), waits);
  m.Disconnect();
  modem.Stop();
}

}  // namespace

int main() {
  zeltest::ScopedRegistry registry;
  Throughput();
  DialTime();
  return 0;
}
