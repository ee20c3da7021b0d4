// The service's TCP side: a listener on 127.0.0.1 and one accepted connection as a peer::Link.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peer_link.h"

namespace peer {

// The one-byte mask over the client name in the hello packet, agreed with the library.
constexpr uint8_t kHelloNameMask = 0x5A;

// The hello packet the client may send first on a TCP connection.
struct Hello {
  bool present = false;
  bool wellFormed = false;       // start bytes, length byte and fixed items as expected
  std::vector<uint8_t> raw;      // the whole packet as received
  std::string clientName;        // unmasked
  int addressItem = 0;           // 1: local IP address text, 2: error number text
  std::string addressText;
};

class TcpLink final : public Link {
 public:
  explicit TcpLink(int fd);
  ~TcpLink() override;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  // Called with the hello when the connection starts with one; ReadMessage takes it off the stream.
  void OnHello(std::function<void(const Hello&)> handler) { onHello_ = std::move(handler); }

  LinkResult ReadMessage(std::vector<uint8_t>& apdu, int timeoutMs) override;
  LinkResult WriteMessage(const std::vector<uint8_t>& apdu) override;
  LinkResult WriteRaw(const std::vector<uint8_t>& bytes) override;
  void Close() override;

 private:
  // Receives what is there, waiting at most one short real slice. Ok, Closed or Error.
  LinkResult Fill();
  // Waits until have(buffer_), or until the deadline has passed and a real slice brought nothing;
  // Timeout, Closed, Error or Ok.
  template <class Pred>
  LinkResult WaitFor(Pred have, int timeoutMs);
  // Parses the hello at the start of the buffer: Ok when taken, Timeout when incomplete.
  LinkResult TakeHello();

  int fd_;
  std::vector<uint8_t> buffer_;
  bool peerClosed_ = false;
  bool started_ = false;  // the first bytes were looked at for a hello
  std::function<void(const Hello&)> onHello_;
};

class TcpListener {
 public:
  // Listens on 127.0.0.1:port (0 picks a free one); throws std::runtime_error on failure.
  explicit TcpListener(uint16_t port);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  uint16_t port() const { return port_; }
  // Accepts a waiting connection, waiting at most one short real slice; nullptr when none.
  std::unique_ptr<TcpLink> Accept();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace peer
