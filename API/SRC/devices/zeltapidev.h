// Telephony line device: places a data-modem call on a configured line through the line layer, loaded at
// run time, and uses the connected port as a COM port; also the line object that lists the lines and
// reads, writes and edits a line's configuration.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "data/zelstatus.h"
#include "devices/zelcomport.h"
#include "link/zellayer.h"
#include "zeltapi.h"

// LINEERR value -> status (-304 for every value without its own).
ZelStatus ZelMapLineError(LONG lineError);
// Resolves a line-layer function; 0, or LINEERR_OPERATIONUNAVAIL when the layer or the name is missing.
// The layer is loaded once per process, by absolute path from the folder of the module holding this code.
LONG GetTapiProc(const char* name, void** proc);
// Tests: load the layer from this absolute path instead (before the first load).
void ZelSetLineLibraryPathForTest(const char* absolutePath);

class cZelTapi : public cZelDevice {
 public:
  explicit cZelTapi(HINSTANCE module);
  ~cZelTapi() override;

  ZelStatus Connect() override;
  ZelStatus Answer() override { return ZEL_NO_RESPONSE; }
  ZelStatus Disconnect() override;
  ZelStatus Flush() override { return ZEL_NO_RESPONSE; }
  int32_t Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) override;
  int32_t Read(void* buffer, int32_t length, float seconds) override;
  ZelStatus Test() override { return ZEL_OK; }
  bool IsReliable() override { return true; }
  int32_t TopLayerProvided() override { return ZEL_TOP_SERIAL_STACK; }

  ZelStatus Initialize();
  uint32_t GetNumLines() const { return lineCount_; }
  ZelStatus PutLine(uint32_t index);
  int32_t FindLine(uint32_t permanentId);
  ZelStatus GetLineInfo(uint32_t index, char* name, uint32_t size, uint32_t* permanentId);
  void SetPhoneNumber(const char* number);
  ZelStatus GetDevConfigSize(uint32_t* size);
  ZelStatus GetDevConfig(void* buffer, uint32_t size);
  ZelStatus SetDevConfig(const void* data, uint32_t size);
  ZelStatus ConfigDialog(void* buffer, uint32_t size, uint32_t owner);
  // The dialable form of number into out (128 bytes); 0 or a LINEERR value.
  LONG TranslateNumber(char* out, const char* number);

  static void LineCallback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2,
                           DWORD_PTR param3);

  static constexpr uint32_t kDialableSize = 128;

 private:
  ZelStatus Call();
  ZelStatus ConfigReady() const;
  void TakePort(HCALL call);

  ComPort port_;
  int32_t callPending_ = 0;
  HINSTANCE module_;
  HLINEAPP lineApp_ = 0;
  HLINE line_ = 0;
  uint32_t lineCount_ = 0;
  std::optional<std::string> number_;
  uint32_t selectedLine_ = 0;
  int32_t lineSelected_ = 0;
  int delivered_ = -1;  // the connected call's port, until the port record takes it
};
