// Transport layer over the framing layer: numbered, acknowledged data units with retries.
#pragma once
#include <array>
#include <cstdint>

#include "link/zellayer.h"
#include "data/zelstatus.h"

class cZelTransport : public cZelLayer {
 public:
  static constexpr int32_t kUnitSize = 1024;   // one TPDU, header included
  static constexpr int32_t kDtHeader = 5;
  static constexpr int32_t kMaxDtData = kUnitSize - kDtHeader;

  explicit cZelTransport(cZelLayer* frame) : cZelLayer(frame) {}

  // Opens the stack below and the transport connection.
  ZelStatus Connect() override;
  // The answering role is not used.
  ZelStatus Answer() override { return ZEL_NOT_INITIALIZED; }
  ZelStatus Disconnect() override;
  ZelStatus Flush() override;
  int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) override;
  int32_t Read(void* buffer, int32_t length, float seconds) override;
  int32_t LayerNumber() override { return ZEL_LAYER_TRANSPORT; }

  // Copies the protocol state and buffers of another transport layer (not its lower layer or open state).
  void Assign(const cZelTransport& other);
  void CopyFrom(const cZelTransport& other);

 private:
  enum class Got { Failed, Nothing, ER, DR, DT, RJ, AK, CC, CR };

  // Waits for a TPDU; polling looks once without waiting. A failure leaves its status in ZelLastError.
  Got Wait(bool polling);
  static ZelStatus Map(Got got);
  ZelStatus SendTpdu(const uint8_t* tpdu, int32_t length, int32_t endOfMessage);
  ZelStatus SendShort(uint8_t code, uint8_t value);
  ZelStatus SendConnectRequest();
  ZelStatus SendUnitAndWaitAck(bool last);

  // The connection's protocol state and buffers, copied whole by CopyFrom.
  struct Protocol {
    uint8_t sendSeq = 0;
    uint8_t recvSeq = 0;
    std::array<uint8_t, kUnitSize> send{};
    int16_t sendCount = kDtHeader;
    std::array<uint8_t, kUnitSize> recv{};
    int16_t recvPos = 0;
    int16_t recvCount = 0;
    bool lastUnit = true;
    bool connecting = false;
    // Signed, so that setbacks counted past zero still end a wait.
    int32_t tries = 4;
    float wait = 5.0f;
  };
  Protocol st_;
  // The TPDU last read, one frame.
  std::array<uint8_t, kUnitSize> in_{};
};
