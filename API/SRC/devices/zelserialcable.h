// Serial cable device: a COM port used as a plain byte stream to the service's equipment.
#pragma once
#include <cstdint>

#include "data/zelstatus.h"
#include "devices/zelcomport.h"
#include "link/zellayer.h"

class cZelSerial : public cZelDevice {
 public:
  cZelSerial() = default;
  ~cZelSerial() override;

  ZelStatus Connect() override { return Open(ZEL_CALLING); }
  ZelStatus Answer() override { return Open(ZEL_ANSWERING); }
  ZelStatus Disconnect() override;
  ZelStatus Flush() override { return 0; }
  int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) override;
  // Negative seconds: no deadline (until a byte comes, then until a read brings nothing).
  int32_t Read(void* buffer, int32_t length, float seconds) override;
  ZelStatus Test() override;
  bool IsReliable() override { return true; }
  int32_t TopLayerProvided() override { return ZEL_TOP_SERIAL_STACK; }

  void SetBaudRate(uint32_t speed) { speed_ = speed; }
  uint32_t ComNumber = 1;

 private:
  static constexpr int32_t kLimit = 1024;
  ZelStatus Open(int32_t state);

  uint32_t speed_ = 0;  // 0 opens at 9600
  ComPort* port_ = nullptr;
};
