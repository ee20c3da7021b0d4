// Plain loopback TCP exchanges, the yardstick the TCP benchmarks measure the library against.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "apdu_codec.h"

namespace bench {

inline bool ReadAll(int fd, uint8_t* p, size_t n) {
  for (size_t got = 0; got < n;) {
    ssize_t r = recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A listening socket on 127.0.0.1 with a port of the system's choice, its address in a.
inline int ListenOnLoopback(sockaddr_in& a) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  a = sockaddr_in{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 1);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return fd;
}

// Mean round trip of a request of `out` bytes answered by `back` bytes over loopback TCP.
inline double LoopbackRoundTripUs(size_t out, size_t back, int rounds) {
  sockaddr_in a{};
  int lfd = ListenOnLoopback(a);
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
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    send(fd, req.data(), out, MSG_NOSIGNAL);
    ReadAll(fd, in.data(), back);
  }
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / rounds;
  close(fd);
  echo.join();
  close(lfd);
  return us;
}

// The least a far end can do: reads each whole APDU and answers a Result under its invoke ID and
// operation, with the sign-on's or the submit's fields. Serves one connection on a thread of its own.
class PlainFarEnd {
 public:
  PlainFarEnd() {
    sockaddr_in a{};
    lfd_ = ListenOnLoopback(a);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PlainFarEnd() {
    thread_.join();
    close(lfd_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    int fd = accept(lfd_, nullptr, nullptr);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::vector<uint8_t> in;
    uint8_t chunk[65536];
    for (;;) {
      int64_t total = peer::ApduTotalLength(in.data(), in.size());
      if (total > 0 && in.size() >= static_cast<size_t>(total)) {
        std::vector<uint8_t> apdu(in.begin(), in.begin() + total);
        in.erase(in.begin(), in.begin() + total);
        auto a = peer::DecodeApdu(apdu);
        if (!a || a->op == 2) break;  // sign-off
        std::vector<peer::Node> fields;
        if (a->op == 1) fields = {peer::Node::Seq({peer::Node::Int(0, 0), peer::Node::Int(1, 0)})};
        else fields = {peer::Node::Seq({peer::Node::Int(0, 1)})};
        std::vector<uint8_t> answer = peer::BuildResult(a->invokeId, a->op, fields);
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        continue;
      }
      ssize_t r = recv(fd, chunk, sizeof chunk, 0);
      if (r <= 0) break;
      in.insert(in.end(), chunk, chunk + r);
    }
    close(fd);
  }

  int lfd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace bench
