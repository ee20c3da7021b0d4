// Benchmark: messages through the serial stack (APDU, transport, frames) over a pseudo-terminal to
// the simulated service. Prints wire bytes per payload byte and CPU time per message.
#include <time.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "apdu_codec.h"
#include "fd_device.h"
#include "pty_pair.h"
#include "serial_link.h"
#include "codec/zelapdu.h"
#include "link/zelframe.h"
#include "link/zeltransport.h"

namespace {

// Counts the calling thread alone, so the simulated service, which has its own thread, adds
// nothing to the CPU column; its work shows only in the wall time.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Bytes of an Invoke of operation 3 (invoke ID 0) with one binary argument of n bytes.
int32_t InvokeSize(int32_t n) {
  // The field length holds 7 bits a byte, so two bytes reach 16383, while the outer length takes
  // an extra byte from 128 up. For n = 2987 the body is 7 + 2 + 2987 = 2996, and 1 + 3 + 2996
  // makes 3000.
  auto fieldLength = [](int32_t v) { return v < 128 ? 1 : v < 16384 ? 2 : 3; };
  int32_t body = 3 + 3 + 1 + fieldLength(n) + n;
  int32_t apduLength = body < 128 ? 1 : body < 256 ? 2 : body < 65536 ? 3 : 4;
  return 1 + apduLength + body;
}

// The argument size that makes the whole message exactly total bytes.
int32_t ArgumentFor(int32_t total) {
  // The overhead is at least 10 bytes, so this start is too high and the loop steps down to the
  // largest n that fits: 2992 to 2987 for 3000, 39992 to 39986 for 40000.
  int32_t n = total - 8;
  while (n > 0 && InvokeSize(n) > total) --n;
  return n;
}

std::vector<uint8_t> Payload(size_t n, bool text) {
  std::vector<uint8_t> b(n);
  // The fixed seed gives the same bytes on each call. It must not be zero, since the shifts and
  // XORs would then yield zeros forever.
  uint32_t x = 2463534242u;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = text ? static_cast<uint8_t>('a' + x % 26) : static_cast<uint8_t>(x);
  }
  return b;
}

}  // namespace

int main() {
  zeltest::PtyPair pty;
  // Declared after pty, so even the early return below joins this thread before the pty its link
  // uses is destroyed.
  std::jthread service([&] {
    peer::SerialLink link(pty.master());
    if (link.Accept(10000) != peer::LinkResult::Ok) return;
    std::vector<uint8_t> apdu;
    while (link.ReadMessage(apdu, 5000) == peer::LinkResult::Ok) {
      if (link.WriteMessage(peer::BuildEmptyResult(0)) != peer::LinkResult::Ok) break;
    }
  });

  zeltest::FdDevice device(pty.slavePath());
  cZelFrame frame(&device);
  cZelTransport transport(&frame);
  cZelApdu apdu(&transport);
  if (apdu.Connect() != ZEL_OK) {
    std::fprintf(stderr, "connect failed\n");
    return 1;
  }
  std::printf("%-8s %-6s %10s %10s %12s %12s\n", "message", "data", "sent/byte", "both/byte", "cpu ms/msg", "wall ms/msg");
  int status = 0;
  for (int32_t total : {3000, 40000}) {
    for (bool text : {false, true}) {
      const int32_t n = ArgumentFor(total);
      const auto argument = Payload(static_cast<size_t>(n), text);
      const int rounds = total < 10000 ? 200 : 20;
      // The device's counters run on across rows, so the differences leave out the connect and the
      // earlier rows.
      const int64_t written0 = device.bytesWritten, read0 = device.bytesRead;
      const double cpu0 = ThreadCpuMs(), wall0 = WallMs();
      for (int i = 0; i < rounds; ++i) {
        cZelApduBuilder builder;
        builder.StartOp(3);
        builder.AddBinary(0, argument.data(), n);
        ZelStatus st = builder.Send(apdu);
        if (st == ZEL_OK) st = apdu.BeginApdu();
        if (st != ZEL_OK || apdu.GetType() != ZEL_APDU_RESULT) {
          std::fprintf(stderr, "exchange failed: %d\n", st);
          status = 1;
          break;
        }
      }
      const double cpu = (ThreadCpuMs() - cpu0) / rounds, wall = (WallMs() - wall0) / rounds;
      const double sent = static_cast<double>(device.bytesWritten - written0) / rounds;
      const double both = sent + static_cast<double>(device.bytesRead - read0) / rounds;
      std::printf("%-8d %-6s %10.4f %10.4f %12.3f %12.3f\n", InvokeSize(n), text ? "text" : "random", sent / total,
                  both / total, cpu, wall);
    }
  }
  // Comes before the join, which waits until the service's read loop has stopped getting messages.
  apdu.Disconnect();
  service.join();
  return status;
}
