// A bare TCP client for the service tests: writes the client's bytes, reads the service's APDUs whole.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apdu_codec.h"

namespace peertest {

using Bytes = std::vector<uint8_t>;

// Turns test input into bytes, sends it over a loopback connection and cuts what comes back into
// whole APDUs. Fill is the one place that receives: it appends to a shared buffer and notes a
// close, while Read takes APDUs off the front and WaitClosed leaves the bytes there for Pending.
// All waiting is in real time against a deadline fixed when the call begins.
inline Bytes Hex(const std::string& text) {
  Bytes out;
  int nibble = -1;
  for (char ch : text) {
    int v = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : -1;
    // Other characters are skipped, even between the two digits of a byte, so "7E 11" and "7E11"
    // are the same. A single digit left at the end is dropped.
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Send(const Bytes& b) {
    size_t sent = 0;
    while (sent < b.size()) {
      // With MSG_NOSIGNAL, writing to a connection the service has closed returns an error, which
      // is thrown, and does not kill the process with SIGPIPE.
      ssize_t n = send(fd_, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      sent += static_cast<size_t>(n);
    }
  }

  // One whole APDU from the service, or nothing within realMs (real time) or at a close.
  std::optional<Bytes> Read(int realMs = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
      int64_t total = peer::ApduTotalLength(buffer_.data(), buffer_.size());
      if (total > 0 && buffer_.size() >= static_cast<size_t>(total)) {
        Bytes out(buffer_.begin(), buffer_.begin() + total);
        // Bytes past this APDU stay for the next call, as one receive may bring several.
        buffer_.erase(buffer_.begin(), buffer_.begin() + total);
        return out;
      }
      // Comes after the look at the buffer, so APDUs that arrived before a close are still handed
      // out.
      if (closed_ || !Fill(until)) return std::nullopt;
    }
  }

  // True when the service closes the connection within realMs; what came before is in Pending().
  bool WaitClosed(int realMs = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!closed_ && Fill(until)) {
    }
    return closed_;
  }
  const Bytes& Pending() const { return buffer_; }

  void Close() {
    if (fd_ >= 0) close(fd_);
    // Makes a second Close harmless, as when a test closes early and the destructor follows.
    fd_ = -1;
  }

 private:
  // Returns false both at the deadline and at a close; closed_ tells the two apart.
  bool Fill(std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    uint8_t chunk[4096];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    // An orderly end (0) and a receive error such as a reset both count as closed.
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    return true;
  }

  int fd_ = -1;
  Bytes buffer_;
  bool closed_ = false;
};

}  // namespace peertest
