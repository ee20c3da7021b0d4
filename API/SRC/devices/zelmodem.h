// AT modem device: initialises a Hayes-compatible modem on a COM port, dials the service, reads the
// connect speed and error correction, carries the call as a byte stream and hangs up.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "data/zelstatus.h"
#include "devices/zelcomport.h"
#include "link/zellayer.h"

// ModemCommand results beside the result codes 0..8 of the modem's result table.
enum ZelModemResult : int {
  ZEL_MODEM_OK = 0,
  ZEL_MODEM_CONNECT = 1,
  ZEL_MODEM_RING = 2,
  ZEL_MODEM_NOCARRIER = 3,
  ZEL_MODEM_ERRORCODE = 4,
  ZEL_MODEM_NODIALTONE = 6,
  ZEL_MODEM_BUSYCODE = 7,
  ZEL_MODEM_NOANSWER = 8,
  ZEL_MODEM_CANCELLED = -1,
  ZEL_MODEM_NOT_FINAL = -2,  // time ran out after lines that were not final results
  ZEL_MODEM_NOTHING = -3,    // time ran out with nothing recognised; also every send-only call
  ZEL_MODEM_WRITE_FAILED = -4,
};

// What a CONNECT and the lines before it said.
struct ZelModemAnswer {
  int32_t connectSpeed = 0;
  int32_t carrierSpeed = 0;
  uint8_t reliable = 0;  // set only when a protocol was named
  int32_t dialTime = 0;  // seconds from the command (or the RING line) to CONNECT
};

// Sends command (null: none; a carriage return is added unless seconds is negative) and reads the answer,
// seconds being the longest silence. Negative seconds: send only (-3).
int ModemCommand(ComPort* port, const char* command, float seconds, bool stopOnCancel, ZelModemAnswer* answer = nullptr);
// An S-register's value (0..32767), or -1.
int16_t ModemReadRegister(ComPort* port, int32_t reg, float seconds);

// The data phase of a modem call (also a telephony call's): hands bytes to the port until all are out
// and the output queue is empty or the deadline passes (the count), -5 on a cancel. Negative seconds:
// 0.1 s a byte.
int32_t ZelModemWrite(ComPort* port, const void* data, int32_t length, float seconds);
// Reads until the buffer is full or the deadline passes (0 or less: one attempt), -5 on a cancel.
int32_t ZelModemRead(ComPort* port, void* buffer, int32_t length, float seconds);

class cZelModem : public cZelDevice {
 public:
  static constexpr const char* kDefaultInit = "AT&FEQV1X4&C1S7=45";

  cZelModem() = default;
  ~cZelModem() override;

  ZelStatus Connect() override;
  ZelStatus Answer() override;
  ZelStatus Disconnect() override;
  ZelStatus Flush() override;
  int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) override;
  int32_t Read(void* buffer, int32_t length, float seconds) override;
  ZelStatus Test() override;
  bool IsReliable() override { return reliable_ != 0; }
  int32_t TopLayerProvided() override { return ZEL_TOP_SERIAL_STACK; }

  // Null allowed; both make the registers be read again.
  void SetPhoneNumber(const char* number);
  void SetInitString(const char* init);
  void SetBaudRate(uint32_t speed) { lineSpeed_ = speed; }
  ZelStatus InitModem();

  uint32_t ComNumber = 1;
  uint8_t FollowConnectSpeed = 1;

  int32_t ConnectSpeed() const { return connectSpeed_; }
  int32_t DialTime() const { return dialTime_; }
  float GuardTime() const { return guardTime_; }
  float CarrierWait() const { return carrierWait_; }
  float CommaPause() const { return commaPause_; }
  const char* EscapeSequence() const { return escape_; }
  // The dial time-out for the number in force: carrier wait plus a comma pause per ','.
  float DialTimeout() const;

 private:
  ZelStatus Open(int32_t limit, int32_t state);
  ZelStatus Fail(ZelStatus status);
  ZelStatus Connected(const ZelModemAnswer& answer);
  ZelStatus SendInit(int& result);
  void ReadRegisters();
  void ClosePort();

  std::optional<std::string> init_{kDefaultInit};
  char dialMode_ = 'T';
  std::optional<std::string> number_;
  uint32_t lineSpeed_ = 9600;
  int32_t connectSpeed_ = 0;
  uint8_t reliable_ = 0;
  float answerWait_ = 3600.0f;
  ComPort* port_ = nullptr;
  bool registersRead_ = false;
  float guardTime_ = 1.1f;
  float carrierWait_ = 65.0f;
  float commaPause_ = 2.1f;
  char escape_[4] = {'+', '+', '+', '\0'};
  int32_t dialTime_ = 0;
};
