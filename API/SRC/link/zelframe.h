// Framing layer over a serial-line device: the dial-in handshake, then byte-stuffed frames with CRC-16.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "link/zellayer.h"
#include "data/zelstatus.h"

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0), continued from crc.
uint16_t ZelCrc16(const void* data, size_t length, uint16_t crc = 0);

class cZelFrame : public cZelLayer {
 public:
  static constexpr int32_t kMaxData = 1024;         // data bytes in one frame
  static constexpr int32_t kMaxStored = kMaxData + 2;  // data and the two check bytes

  explicit cZelFrame(cZelLayer* device) : cZelLayer(device) {}

  // Connects the device and performs the dial-in handshake.
  ZelStatus Connect() override;
  // The answering role is not used.
  ZelStatus Answer() override { return ZEL_NOT_INITIALIZED; }
  ZelStatus Disconnect() override;
  // Flushes the device, then forgets any partial or waiting frame, a pending bad-frame report and raw input.
  ZelStatus Flush() override;
  // Sends the data as one frame; returns length.
  int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) override;
  // Delivers data of at most one received frame; 0 when none came; -22 for a damaged frame.
  int32_t Read(void* buffer, int32_t length, float seconds) override;
  int32_t LayerNumber() override { return ZEL_LAYER_FRAME; }

  // Copies the protocol state and buffers of another framing layer (not its lower layer or open state).
  void Assign(const cZelFrame& other);
  void CopyFrom(const cZelFrame& other);

 private:
  enum RxState : uint8_t { kRxHunt = 0, kRxInFrame = 1, kRxEscaped = 2, kRxAfterFlag = 3 };

  void ResetReceiver();
  // Sends bytes that must go whole; a short write gives failStatus unless the device reported its own.
  ZelStatus SendWhole(const void* data, int32_t length, float seconds, ZelStatus failStatus);
  ZelStatus Handshake();
  // One receiving step: the number of raw bytes examined, or a failure.
  int32_t ReceiveStep();

  // The receiver's protocol state and buffers, copied whole by CopyFrom.
  struct Protocol {
    bool frameReady = false;
    bool badFrame = false;
    std::array<uint8_t, kMaxStored> rx{};
    int16_t frameLength = 0;
    int16_t dataLeft = 0;
    int16_t readCursor = 0;
    RxState rxState = kRxHunt;
    std::array<uint8_t, 16> raw{};
    int16_t rawCount = 0;
    int16_t rawNext = 0;
  };
  Protocol st_;
};
