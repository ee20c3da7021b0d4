// TCP socket device: a stream connection to the paging service, with the client's hello packet.
#pragma once
#include <netinet/in.h>

#include <cstdint>

#include "link/zellayer.h"
#include "data/zelstatus.h"

// The one-byte mask over the client name in the hello packet, agreed with the service.
constexpr uint8_t kZelHelloNameMask = 0x5A;

class cZelSocket : public cZelDevice {
 public:
  // Resolves host once; a failure shows at Connect.
  cZelSocket(const char* host, uint32_t port);
  ~cZelSocket() override;

  ZelStatus Connect() override;
  ZelStatus Answer() override { return ZEL_NOT_INITIALIZED; }
  ZelStatus Disconnect() override;
  ZelStatus Flush() override;
  int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) override;
  int32_t Read(void* buffer, int32_t length, float seconds) override;
  ZelStatus Test() override { return 0; }
  bool IsReliable() override { return true; }
  int32_t TopLayerProvided() override { return ZEL_TOP_APDU_ONLY; }

  // When set, Connect sends the hello packet.
  uint32_t SendHello = 0;

  // The hello packet for a client name and local address text (or errno text with item 2).
  static int BuildHello(uint8_t* out, const char* clientName, const char* tail, bool tailIsError);

  bool HasServerAddress() const { return server_.sin_addr.s_addr != 0; }

 private:
  enum class Wait { Ready, Timeout, Cancel, Failed };
  // Waits for the socket to be ready for events until the deadline (none when unlimited),
  // polling cancel between short real slices.
  Wait WaitFor(short events, uint32_t deadline, bool unlimited, int sliceMs);
  int32_t SendBuffer(float seconds);
  void CloseSocket();

  // A page of 40,000 bytes goes out in one send and a long answer comes in with few reads; the stream
  // carries the same bytes whatever the pieces.
  static constexpr int32_t kBufferSize = 64 * 1024;

  int fd_ = -1;
  sockaddr_in server_{};
  uint8_t rx_[kBufferSize];
  int32_t rxCount_ = 0;
  int32_t rxPos_ = 0;
  uint8_t tx_[kBufferSize];
  int32_t txCount_ = 0;
};
