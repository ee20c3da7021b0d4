// The byte-stream interface that every device and protocol layer offers, and the device base.
#pragma once
#include <cstdint>

#include "zeltypes.h"

// LayerNumber values.
enum ZelLayerNumber : int32_t {
  ZEL_LAYER_BASE = 0,
  ZEL_LAYER_DEVICE = 1,
  ZEL_LAYER_FRAME = 2,
  ZEL_LAYER_TRANSPORT = 3,
  ZEL_LAYER_APDU = 7,
};

// Open state of a layer.
enum ZelLayerState : int32_t { ZEL_CLOSED = 0, ZEL_CALLING = 1, ZEL_ANSWERING = 2 };

class cZelLayer {
 public:
  explicit cZelLayer(cZelLayer* lower = nullptr) : lower_(lower) {}
  virtual ~cZelLayer() = default;
  cZelLayer(const cZelLayer&) = delete;
  cZelLayer& operator=(const cZelLayer&) = delete;

  virtual ZelStatus Connect() = 0;
  virtual ZelStatus Answer() = 0;
  virtual ZelStatus Disconnect() = 0;
  // Discards what the layer holds buffered in both directions, then flushes the layer below.
  virtual ZelStatus Flush() = 0;
  // Bytes taken, or a negative status. endOfMessage marks the last write of one message.
  virtual int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) = 0;
  // Bytes read (0: nothing arrived in time), or a negative status.
  virtual int32_t Read(void* buffer, int32_t length, float seconds) = 0;
  virtual int32_t LayerNumber() { return ZEL_LAYER_BASE; }
  // printf-style diagnostics of the layer; writes nothing.
  virtual void Trace(const char* format, ...) __attribute__((format(printf, 2, 3))) { (void)format; }

  cZelLayer* Lower() const { return lower_; }
  int32_t State() const { return state_; }

 protected:
  cZelLayer* lower_;  // not owned; nullptr in a device
  int32_t state_ = ZEL_CLOSED;
};

// Which protocol layers the engine stacks on a device.
enum ZelTopLayer : int32_t { ZEL_TOP_SERIAL_STACK = 1, ZEL_TOP_APDU_ONLY = 5 };

class cZelDevice : public cZelLayer {
 public:
  cZelDevice() = default;

  int32_t LayerNumber() override { return ZEL_LAYER_DEVICE; }
  virtual bool IsSendOnly() { return false; }
  // Checks that the device can be used, without connecting.
  virtual ZelStatus Test() { return 0; }
  // Whether the connection in force is error-corrected.
  virtual bool IsReliable() { return true; }
  virtual int32_t TopLayerProvided() = 0;

  // Keeps at most 15 characters.
  void SetClientName(const char* name);
  const char* ClientName() const { return clientName_; }

 private:
  char clientName_[16] = {};
};
