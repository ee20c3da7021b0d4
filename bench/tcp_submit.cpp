// Pages submitted per second on one signed-on TCP session to the simulated service, beside the
// loopback round-trip time of packets of the same sizes measured in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pagesim.h"
#include "engine/zelsession.h"
#include "link/zelsocket.h"
#include "ops/zelsubmit.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ReadAll(int fd, uint8_t* p, size_t n) {
  for (size_t got = 0; got < n;) {
    ssize_t r = recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Mean round trip of a request of `out` bytes answered by `back` bytes over loopback TCP.
double LoopbackRoundTripUs(size_t out, size_t back, int rounds) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(lfd, 1);
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread echo([&] {
    int fd = accept(lfd, nullptr, nullptr);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::vector<uint8_t> in(out), reply(back, 0x42);
    for (int i = 0; i < rounds && ReadAll(fd, in.data(), out); ++i) send(fd, reply.data(), back, MSG_NOSIGNAL);
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<uint8_t> req(out, 0x24), in(back);
  auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    send(fd, req.data(), out, MSG_NOSIGNAL);
    ReadAll(fd, in.data(), back);
  }
  double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / rounds;
  close(fd);
  echo.join();
  close(lfd);
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "s3cret");
  sim.AddSubscriber("5559999", "other");
  uint16_t port = sim.StartTcp(0);

  cZelSocket device("127.0.0.1", port);
  device.SendHello = 1;
  cZelSession session(&device);
  session.SetUserName("5551234");
  session.SetPassword("s3cret");
  if (session.SignOn() != 0) {
    std::fprintf(stderr, "sign-on failed\n");
    return 1;
  }
  cZelMessageEx m;
  cZelAddress to;
  to.SetNumber("5559999");
  m.Recipients.Add(to.Clone());
  auto* body = new cZelBody;
  body->WriteText("Meeting moved to 3 pm, room 4.", -1, 0);
  m.Bodies.Add(body);

  int failed = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < pages; ++i) {
    session.Clear();
    session.SubmitMessage(m);
    if (session.Execute() != 0 || session.QueueItem(0)->Outcome != ZEL_OUTCOME_RESULT) ++failed;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  session.SignOff();
  sim.Stop();

  auto requests = sim.Requests();
  auto answers = sim.Answers();
  size_t out = requests.size() > 2 ? requests[requests.size() - 2].bytes.size() : 64;
  size_t back = answers.empty() ? 16 : answers.back().size();
  double rtt = LoopbackRoundTripUs(out, back, pages);

  std::printf("pages submitted: %d (failed %d) in %.3f s\n", pages, failed, seconds);
  std::printf("pages per second: %.0f (%.1f us per page)\n", pages / seconds, seconds * 1e6 / pages);
  std::printf("loopback round trip, %zu bytes out and %zu back: %.1f us (limit %.0f pages per second)\n", out, back,
              rtt, 1e6 / rtt);
  return failed ? 1 : 0;
}
