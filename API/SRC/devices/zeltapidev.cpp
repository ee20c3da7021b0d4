/*
 * Places a modem call through a telephony library loaded at run time and hands the resulting
 * descriptor to a COM port record. Initialize comes first, then PutLine selects a line, and
 * Connect runs Call, which dials and pumps messages until LineCallback reports the outcome. On a
 * connected call the callback stores the descriptor in delivered_, and Call moves it into port_.
 * The data phase shares ZelModemWrite and ZelModemRead with the modem device. Library functions
 * are reached through Forward, so a library that cannot be loaded shows up as an error code.
 */
#include "devices/zeltapidev.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/zelmodem.h"
#include "link/zelcallbacks.h"
#include "link/zeldeadline.h"
#include "zelhooks.h"

namespace {

constexpr const char* kAppName = "Vorlan";
constexpr float kCallWait = 60.0f;
constexpr int32_t kCallLimit = 1024;
constexpr DWORD kDevCapsSize = 240;
constexpr DWORD kTranslateSize = 168;
constexpr DWORD kIdSize = 1048;
constexpr DWORD kMinRate = 2400;
constexpr int kGetIdTries = 3;

struct LineErrorStatus {
  LONG error;
  ZelStatus status;
};
constexpr LineErrorStatus kLineErrors[] = {
    {LINEERR_INVALLINEHANDLE, ZEL_TAPI_INVALID_HANDLE},
    {LINEERR_BEARERMODEUNAVAIL, ZEL_TAPI_BEARER_MODE_UNAVAILABLE},
    {LINEERR_INVALLINESTATE, ZEL_TAPI_INVALID_LINE_STATE},
    {LINEERR_CALLUNAVAIL, ZEL_TAPI_PHONE_LINE_UNAVAILABLE},
    {LINEERR_INVALMEDIAMODE, ZEL_TAPI_INVALID_MEDIA_MODE},
    {LINEERR_DIALBILLING, ZEL_TAPI_DIAL_BILLING},
    {LINEERR_INVALPARAM, ZEL_TAPI_INVALID_PARAM},
    {LINEERR_DIALDIALTONE, ZEL_TAPI_NO_DIALTONE},
    {LINEERR_INVALPOINTER, ZEL_TAPI_INVALID_POINTER},
    {LINEERR_DIALPROMPT, ZEL_TAPI_DIAL_PROMPT},
    {LINEERR_INVALRATE, ZEL_TAPI_INVALID_BAUD_RATE},
    {LINEERR_DIALQUIET, ZEL_TAPI_DIAL_QUIET},
    {LINEERR_NOMEM, ZEL_TAPI_NO_MEMORY},
    {LINEERR_INUSE, ZEL_TAPI_LINE_IN_USE},
    {LINEERR_OPERATIONFAILED, ZEL_TAPI_OPERATION_FAILED},
    {LINEERR_INVALADDRESS, ZEL_TAPI_INVALID_ADDRESS},
    {LINEERR_OPERATIONUNAVAIL, ZEL_TAPI_OPERATION_UNAVAILABLE},
    {LINEERR_INVALADDRESSID, ZEL_TAPI_INVALID_ADDRESS2},
    {LINEERR_RATEUNAVAIL, ZEL_TAPI_UNAVAILABLE_RATE},
    {LINEERR_INVALADDRESSMODE, ZEL_TAPI_INVALID_ADDRESS_MODE},
    {LINEERR_RESOURCEUNAVAIL, ZEL_TAPI_RESOURCE_UNAVAILABLE},
    {LINEERR_INVALBEARERMODE, ZEL_TAPI_INVALID_BEARER_MODE},
    {LINEERR_STRUCTURETOOSMALL, ZEL_TAPI_STRUCTURE_TOO_SMALL},
    {LINEERR_INVALCALLPARAMS, ZEL_TAPI_INVALID_CALL_PARAMS},
    {LINEERR_UNINITIALIZED, ZEL_TAPI_LINE_UNINITIALIZED},
    {LINEERR_INVALCOUNTRYCODE, ZEL_TAPI_INVALID_COUNTRY_CODE},
    {LINEERR_USERUSERINFOTOOBIG, ZEL_TAPI_USER_INFO_TOO_BIG},
    {LINEERR_ADDRESSBLOCKED, ZEL_TAPI_ADDRESS_BLOCKED},
};

// The layer's module: loaded on first need, a failure remembered, never unloaded.
enum class Load { NotYet, Loaded, Failed };
Load g_load = Load::NotYet;
HMODULE g_module = nullptr;
std::string g_pathForTest;

std::string LayerPath() {
  if (!g_pathForTest.empty()) return g_pathForTest;
  Dl_info info{};
  // dladdr names the file that holds this code, so the library is looked for in that file's
  // folder. An empty result makes the load fail.
  if (!dladdr(reinterpret_cast<void*>(&GetTapiProc), &info) || !info.dli_fname) return {};
  // The program itself may be named relative to a folder it has since left.
  const char* self = info.dli_fname[0] == '/' ? info.dli_fname : "/proc/self/exe";
  char resolved[PATH_MAX];
  if (!realpath(self, resolved)) return {};
  std::string path = resolved;
  return path.substr(0, path.rfind('/') + 1) + ZEL_LINE_LIBRARY;
}

// One process-wide pointer per function, resolved on first use; a failure answers OPERATIONUNAVAIL.
template <auto& Declared>
struct Forward {
  using Fn = decltype(&Declared);
  static inline Fn fn = nullptr;
  // Set after the first lookup whether or not it worked, so a function that was not found is not
  // looked up again.
  static inline bool tried = false;

  template <typename... Args>
  static LONG Call(const char* name, Args... args) {
    if (!tried) {
      void* p = nullptr;
      GetTapiProc(name, &p);
      fn = reinterpret_cast<Fn>(p);
      tried = true;
    }
    return fn ? fn(args...) : LINEERR_OPERATIONUNAVAIL;
  }
};
// The name serves twice: as the declared function that gives the pointer its type and, turned into
// text, as the symbol to look up.
#define ZEL_TAPI(name, ...) Forward<name>::Call(#name, __VA_ARGS__)

// A zeroed record of size bytes whose first word (its total size) is set.
template <typename T>
std::vector<uint8_t> Record(DWORD size) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), &size, sizeof size);
  return b;
}

// The variable part at offset and size, when it lies inside the record's total and filled part.
const uint8_t* Part(const std::vector<uint8_t>& record, DWORD offset, DWORD size) {
  const auto* head = reinterpret_cast<const DWORD*>(record.data());
  const DWORD total = head[0], needed = head[1];
  // A needed size above the total means the record came back incomplete. Comparing size with total
  // - offset, once offset is known to be no larger than total, avoids a sum that could wrap. With
  // total 240 and offset 200, a size of 50 is refused since 40 bytes remain.
  if (needed > total || total > record.size() || offset > total || size > total - offset) return nullptr;
  return record.data() + offset;
}

}  // namespace

ZelStatus ZelMapLineError(LONG lineError) {
  for (const LineErrorStatus& e : kLineErrors)
    if (e.error == lineError) return e.status;
  return ZEL_TAPI_CALL_FAILED;
}

// Clears *proc before anything else, so a failure leaves null there. Forward relies on that, as it
// looks at the pointer and not at the result.
LONG GetTapiProc(const char* name, void** proc) {
  if (proc) *proc = nullptr;
  if (g_load == Load::NotYet) {
    const std::string path = LayerPath();
    g_module = path.empty() ? nullptr : LoadLibrary(path.c_str());
    g_load = g_module ? Load::Loaded : Load::Failed;
  }
  if (g_load != Load::Loaded || !name || !proc) return LINEERR_OPERATIONUNAVAIL;
  *proc = GetProcAddress(g_module, name);
  return *proc ? 0 : LINEERR_OPERATIONUNAVAIL;
}

// Has an effect until the library is first looked for; after that g_load keeps the outcome. Null
// or a relative path brings back the usual folder.
void ZelSetLineLibraryPathForTest(const char* absolutePath) {
  g_pathForTest = absolutePath && absolutePath[0] == '/' ? absolutePath : "";
}

cZelTapi::cZelTapi(HINSTANCE module) : module_(module) {}

cZelTapi::~cZelTapi() {
  // Closes the line before lineShutdown ends the session it belongs to.
  Disconnect();
  if (lineApp_) ZEL_TAPI(lineShutdown, lineApp_);
}

ZelStatus cZelTapi::Initialize() {
  DWORD count = 0;
  if (ZEL_TAPI(lineInitialize, &lineApp_, module_, &cZelTapi::LineCallback, kAppName, &count) != 0) {
    // Zero marks the session as not started, so the destructor skips lineShutdown. When the call
    // works but finds no lines, the session stays open although the status is an error.
    lineApp_ = 0;
    return ZEL_TAPI_INIT;
  }
  lineCount_ = count;
  return count == 0 ? ZEL_TAPI_NO_MODEM_LINES_INSTALLED : ZEL_OK;
}

ZelStatus cZelTapi::PutLine(uint32_t index) {
  if (lineCount_ == 0) return ZEL_TAPI_NO_MODEM_LINES_INSTALLED;
  if (index >= lineCount_) return ZEL_NO_RESPONSE;
  selectedLine_ = index;
  lineSelected_ = 1;
  return ZEL_OK;
}

// Turns a permanent id into the index that PutLine takes. A line whose query fails is passed over.
// The short record is enough here, as the id lies in its fixed part.
int32_t cZelTapi::FindLine(uint32_t permanentId) {
  for (uint32_t i = 0; i < lineCount_; ++i) {
    std::vector<uint8_t> b = Record<LINEDEVCAPS>(kDevCapsSize);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(b.data());
    if (ZEL_TAPI(lineGetDevCaps, lineApp_, i, ZEL_LINE_API_VERSION, DWORD{0}, caps) == 0 &&
        caps->dwPermanentLineID == permanentId)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// Asks a second time when 240 bytes are too few: a needed size of 400 leads to a new record of 400
// bytes. The name is cut to size - 1 characters and ended with a zero; one that does not lie
// inside the record comes out empty.
ZelStatus cZelTapi::GetLineInfo(uint32_t index, char* name, uint32_t size, uint32_t* permanentId) {
  std::vector<uint8_t> b = Record<LINEDEVCAPS>(kDevCapsSize);
  if (lineCount_ == 0) return ZEL_TAPI_NO_MODEM_LINES_INSTALLED;
  DWORD version = 0;
  LINEEXTENSIONID ext{};
  LONG rc = ZEL_TAPI(lineNegotiateAPIVersion, lineApp_, index, ZEL_LINE_API_VERSION, ZEL_LINE_API_VERSION, &version,
                     &ext);
  if (rc != 0) return ZelMapLineError(rc);
  rc = ZEL_TAPI(lineGetDevCaps, lineApp_, index, version, DWORD{0}, reinterpret_cast<LINEDEVCAPS*>(b.data()));
  const DWORD needed = reinterpret_cast<LINEDEVCAPS*>(b.data())->dwNeededSize;
  if (rc == 0 && needed > kDevCapsSize) {
    b = Record<LINEDEVCAPS>(needed);
    rc = ZEL_TAPI(lineGetDevCaps, lineApp_, index, version, DWORD{0}, reinterpret_cast<LINEDEVCAPS*>(b.data()));
  }
  if (rc != 0) return ZelMapLineError(rc);
  const auto* caps = reinterpret_cast<const LINEDEVCAPS*>(b.data());
  if (permanentId) *permanentId = caps->dwPermanentLineID;
  if (name && size > 0) {
    const auto* text = reinterpret_cast<const char*>(Part(b, caps->dwLineNameOffset, caps->dwLineNameSize));
    const size_t length = text ? strnlen(text, caps->dwLineNameSize) : 0;
    const size_t n = length < size - 1 ? length : size - 1;
    if (n) std::memcpy(name, text, n);
    name[n] = '\0';
  }
  return ZEL_OK;
}

void cZelTapi::SetPhoneNumber(const char* number) {
  number_ = number ? std::optional<std::string>(number) : std::nullopt;
}

ZelStatus cZelTapi::ConfigReady() const {
  if (lineCount_ == 0) return ZEL_TAPI_NO_MODEM_LINES_INSTALLED;
  return lineSelected_ ? ZEL_OK : ZEL_TAPI_INVALID_MODEM_LINE_SELECTED;
}

// Offers a record with room for the header alone, so that the library names the size it needs;
// "too small" is therefore an expected answer. A needed size of the header plus 100 gives 100.
ZelStatus cZelTapi::GetDevConfigSize(uint32_t* size) {
  if (ZelStatus s = ConfigReady(); s != ZEL_OK) return s;
  std::vector<uint8_t> b = Record<VARSTRING>(sizeof(VARSTRING));
  auto* v = reinterpret_cast<VARSTRING*>(b.data());
  LONG rc = ZEL_TAPI(lineGetDevConfig, selectedLine_, v, ZEL_LINE_DATAMODEM_CLASS);
  if ((rc != 0 && rc != LINEERR_STRUCTURETOOSMALL) || v->dwNeededSize < sizeof(VARSTRING)) return ZEL_NO_RESPONSE;
  if (size) *size = v->dwNeededSize - sizeof(VARSTRING);
  return ZEL_OK;
}

// buffer is written on success only, and bytes behind the configuration's own length keep their
// old content. GetDevConfigSize tells how much room it needs.
ZelStatus cZelTapi::GetDevConfig(void* buffer, uint32_t size) {
  if (ZelStatus s = ConfigReady(); s != ZEL_OK) return s;
  std::vector<uint8_t> b = Record<VARSTRING>(size + sizeof(VARSTRING));
  auto* v = reinterpret_cast<VARSTRING*>(b.data());
  if (ZEL_TAPI(lineGetDevConfig, selectedLine_, v, ZEL_LINE_DATAMODEM_CLASS) != 0) return ZEL_NO_RESPONSE;
  const uint8_t* part = Part(b, v->dwStringOffset, v->dwStringSize);
  if (!part || v->dwStringSize > size) return ZEL_NO_RESPONSE;
  std::memcpy(buffer, part, v->dwStringSize);
  return ZEL_OK;
}

ZelStatus cZelTapi::SetDevConfig(const void* data, uint32_t size) {
  if (ZelStatus s = ConfigReady(); s != ZEL_OK) return s;
  return ZEL_TAPI(lineSetDevConfig, selectedLine_, data, size, ZEL_LINE_DATAMODEM_CLASS) == 0 ? ZEL_OK
                                                                                             : ZEL_NO_RESPONSE;
}

// buffer is the dialog's input and, on success, receives the edited configuration. The dialog
// writes to a record of its own, so a result larger than size is refused before anything is copied
// back.
ZelStatus cZelTapi::ConfigDialog(void* buffer, uint32_t size, uint32_t owner) {
  if (ZelStatus s = ConfigReady(); s != ZEL_OK) return s;
  std::vector<uint8_t> b = Record<VARSTRING>(size + sizeof(VARSTRING));
  auto* v = reinterpret_cast<VARSTRING*>(b.data());
  if (ZEL_TAPI(lineConfigDialogEdit, selectedLine_, owner, ZEL_LINE_DATAMODEM_CLASS, buffer, size, v) != 0)
    return ZEL_NO_RESPONSE;
  const uint8_t* part = Part(b, v->dwStringOffset, v->dwStringSize);
  if (!part || v->dwStringSize > size) return ZEL_NO_RESPONSE;
  std::memcpy(buffer, part, v->dwStringSize);
  return ZEL_OK;
}

LONG cZelTapi::TranslateNumber(char* out, const char* number) {
  std::vector<uint8_t> b = Record<LINETRANSLATEOUTPUT>(kTranslateSize);
  auto* t = reinterpret_cast<LINETRANSLATEOUTPUT*>(b.data());
  LONG rc = ZEL_TAPI(lineTranslateAddress, lineApp_, selectedLine_, ZEL_LINE_API_VERSION, number, DWORD{0}, DWORD{0}, t);
  if (rc != 0) return rc;
  const auto* text = reinterpret_cast<const char*>(Part(b, t->dwDialableStringOffset, t->dwDialableStringSize));
  // An unusable part is given the length kDialableSize so that the test below refuses it. A length
  // equal to the part's size means no terminator was found, which is refused too, as the copy
  // takes length + 1 bytes.
  const size_t length = text ? strnlen(text, t->dwDialableStringSize) : kDialableSize;
  if (length >= kDialableSize || length == t->dwDialableStringSize) return LINEERR_INVALADDRESS;
  std::memcpy(out, text, length + 1);
  return 0;
}

// Asks for the call's descriptor up to three times. When no try succeeds delivered_ is unchanged,
// and without a descriptor Call reports no response.
void cZelTapi::TakePort(HCALL call) {
  for (int i = 0; i < kGetIdTries; ++i) {
    std::vector<uint8_t> b = Record<VARSTRING>(kIdSize);
    auto* v = reinterpret_cast<VARSTRING*>(b.data());
    if (ZEL_TAPI(lineGetID, HLINE{0}, DWORD{0}, call, LINECALLSELECT_CALL, v, ZEL_LINE_DATAMODEM_CLASS) != 0) continue;
    const uint8_t* part = Part(b, v->dwStringOffset, v->dwStringSize);
    if (!part || v->dwStringSize < sizeof(int32_t)) continue;
    int32_t fd = -1;
    // Copied bytewise because the part may lie at an offset that is not aligned for an integer.
    std::memcpy(&fd, part, sizeof fd);
    if (fd < 0) continue;
    // A descriptor delivered earlier and not yet taken over is closed, as overwriting it would
    // leak it.
    if (delivered_ >= 0) zel::SerialClose(delivered_);
    delivered_ = fd;
    return;
  }
}

// instance is the object pointer that Call gave to lineOpen. A closed line or a disconnected call
// ends the wait without fetching a descriptor, which Call then reports as a failure.
void cZelTapi::LineCallback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR, DWORD_PTR) {
  auto* self = reinterpret_cast<cZelTapi*>(instance);
  if (!self) return;
  if (message == LINE_CLOSE) {
    self->callPending_ = 0;
  } else if (message == LINE_CALLSTATE) {
    if (param1 == LINECALLSTATE_DIALING) {
      ZelNotifyProgress(ZEL_EV_DIALLING, 0);
    } else if (param1 == LINECALLSTATE_CONNECTED) {
      // The descriptor is fetched before callPending_ is cleared, so the wait in Call does not end
      // ahead of it.
      self->TakePort(device);
      self->callPending_ = 0;
    } else if (param1 == LINECALLSTATE_DISCONNECTED) {
      self->callPending_ = 0;
    }
  }
}

// A failure returns with the line and a delivered descriptor still open; Connect releases both in
// one place.
ZelStatus cZelTapi::Call() {
  if (ZEL_TAPI(lineOpen, lineApp_, selectedLine_, &line_, ZEL_LINE_API_VERSION, DWORD{0},
               reinterpret_cast<DWORD_PTR>(this), LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM,
               static_cast<const LINECALLPARAMS*>(nullptr)) != 0) {
    line_ = 0;
    return ZEL_TAPI_COULD_NOT_OPEN_SELECTED_MODEM_LINE;
  }
  // Nothing goes to the modem that could end the dial command and start another.
  if (!number_ || !zel::IsSafeModemText(*number_, true)) return ZEL_TAPI_INVALID_PHONE_NUMBER;
  ZelNotifyProgress(ZEL_EV_PORT_OPENED, 0);
  char dialable[kDialableSize];
  if (TranslateNumber(dialable, number_->c_str()) != 0) return ZEL_TAPI_INVALID_PHONE_NUMBER;
  LINECALLPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwMinRate = kMinRate;
  params.dwMediaMode = LINEMEDIAMODE_DATAMODEM;
  HCALL call = 0;
  LONG rc = ZEL_TAPI(lineMakeCall, line_, &call, static_cast<const char*>(dialable), DWORD{0},
                     static_cast<const LINECALLPARAMS*>(&params));
  // lineMakeCall works asynchronously: a positive value is a request number, and negative ones are
  // errors.
  if (rc < 0) return ZelMapLineError(rc);
  callPending_ = 1;
  const uint32_t deadline = ZelDeadline(kCallWait);
  while (callPending_) {
    if (ZelDeadlinePassed(deadline)) break;
    if (ZelCheckCancel()) return ZEL_USER_CANCEL;
    zel::PumpMessages();
    if (callPending_) {
      timespec pause{0, 200000};  // a short real pause between looks at the queue
      nanosleep(&pause, nullptr);
    }
  }
  if (delivered_ < 0) return ZEL_NO_RESPONSE;
  ZelNotifyProgress(ZEL_EV_CONNECTED, 0);
  if (!ComAttach(&port_, delivered_, kCallLimit, kCallLimit)) return ZEL_NO_RESPONSE;
  // port_ owns the descriptor now. Clearing delivered_ keeps a later TakePort or failed Connect
  // from closing it a second time.
  delivered_ = -1;
  return ZEL_OK;
}

ZelStatus cZelTapi::Connect() {
  ZelNotifyProgress(ZEL_EV_INITIALISING, 0);
  if (!lineSelected_) return ZEL_TAPI_INVALID_MODEM_LINE_SELECTED;
  ZelStatus status = Call();
  if (status == ZEL_OK) {
    state_ = ZEL_CALLING;
    return ZEL_OK;
  }
  // Whatever failed, the line is closed (which ends the call) and a delivered port given back.
  callPending_ = 0;
  if (line_) ZEL_TAPI(lineClose, line_);
  line_ = 0;
  if (delivered_ >= 0) zel::SerialClose(delivered_);
  delivered_ = -1;
  ZelNotifyProgress(ZEL_EV_FAILED, status);
  return status;
}

// Works without a call too: a zero line_ is skipped, and ComDetach leaves a record without a
// descriptor alone.
ZelStatus cZelTapi::Disconnect() {
  ZelNotifyProgress(ZEL_EV_HANGING_UP, 0);
  if (line_) ZEL_TAPI(lineClose, line_);
  line_ = 0;
  ComDetach(&port_);
  callPending_ = 0;
  state_ = ZEL_CLOSED;
  return ZEL_OK;
}

int32_t cZelTapi::Write(const void* data, int32_t length, float seconds, int32_t) {
  // Allows the carrier up to a second to show before the write is refused; Read makes no such
  // test.
  if (ComWaitCarrier(&port_, 1.0f) != 0) return ZEL_MODEM_NO_CARRIER;
  return ZelModemWrite(&port_, data, length, seconds);
}

int32_t cZelTapi::Read(void* buffer, int32_t length, float seconds) {
  return ZelModemRead(&port_, buffer, length, seconds);
}
