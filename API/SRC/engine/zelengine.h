// Protocol engine: stacks the protocol layers on a device, signs on and off, sends requests and reads answers.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/zelapdu.h"
#include "codec/zelfieldreader.h"
#include "link/zellayer.h"
#include "data/zelrecord.h"
#include "data/zelstatus.h"

class cZelEngineBase {
 public:
  explicit cZelEngineBase(cZelDevice* device);
  // Deletes the stacked layers from the top down; the device is not owned.
  virtual ~cZelEngineBase();
  cZelEngineBase(const cZelEngineBase&) = delete;
  cZelEngineBase& operator=(const cZelEngineBase&) = delete;

  virtual ZelStatus Login();
  virtual ZelStatus Answer();
  virtual ZelStatus Logout();
  virtual ZelStatus Flush();
  virtual int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage);
  virtual int32_t Read(void* buffer, int32_t length, float seconds);
  virtual bool IsSendOnly() const { return sendOnly_; }
  virtual ZelStatus SendRequest(cZelRecord& record) = 0;
  virtual cZelRecord* Receive(cZelRecord* record) = 0;

  cZelLayer* Top() const { return top_; }
  cZelDevice* Device() const { return device_; }
  const cZelRecord& LoginRecord() const { return login_; }
  const char* GetUser() const { return user_; }
  // Replace the owned copies (nullptr clears); -4 when a copy cannot be made.
  ZelStatus SetUser(const char* user);
  ZelStatus SetPassword(const char* password);

 protected:
  cZelLayer* top_;
  bool sendOnly_;
  cZelRecord login_;
  char* user_ = nullptr;
  char* password_ = nullptr;  // wiped before it is freed
  cZelDevice* device_;
  std::vector<std::unique_ptr<cZelLayer>> layers_;  // bottom to top
};

class cZelEngine : public cZelEngineBase {
 public:
  explicit cZelEngine(cZelDevice* device);

  ZelStatus Login() override;
  ZelStatus Answer() override;
  ZelStatus Logout() override;
  ZelStatus SendRequest(cZelRecord& record) override;
  cZelRecord* Receive(cZelRecord* record) override;

  // At most 15 characters, into the engine and the device; -2 when the name was cut.
  ZelStatus SetClientName(const char* name);
  const char* GetClientName() const { return clientName_; }
  void SetMEDLevel(int16_t level) { medLevel_ = level; }
  void SetUserTag(uint32_t tag) { userTag_ = tag; }
  bool IsSignedOn() const { return signedOn_; }

  // The APDU layer at the top of the stack; nullptr when the stack is incomplete.
  cZelApdu* Apdu() const;

 private:
  // Builds the record's Invoke, sends it under the record's invoke ID and reads the answer into the
  // record. 0 when the answer was taken, else the failure.
  ZelStatus Dispatch(cZelRecord& record);
  ZelStatus DecodeResult(cZelRecord& record);
  // Reads the rest of an answer that is not taken, so that the next one starts clean, and gives code.
  // When that fails (time, cancel, the link) the link is closed, since the next answer could not be
  // found, and the failure is given.
  ZelStatus Discard(ZelStatus code);
  // Refuses the answer being read; the link closes and the sign-on is gone.
  void Reject(uint8_t tag, uint8_t code);

  std::unique_ptr<cZelFieldReader> reader_;  // over the APDU layer, when the stack is complete
  bool answering_ = false;
  bool signedOn_ = false;
  int16_t medLevel_ = 0;
  uint32_t userTag_ = 0;
  char platform_[32] = "WIN32";
  char clientName_[16] = "UNINITIALIZED";
};
