// The twelve line functions over the configured lines.
#include "zeltapi.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "linecall.h"
#include "lineconfig.h"
#include "lines.h"
#include "zellinedialog.h"
#include "zelthreadqueue.h"

#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zeltapi::LineEntry;

// One lineInitialize registration. Its lines are a snapshot, so device ids keep their meaning, and
// a configuration stored later reaches calls only through a registration made after it.
struct App {
  LINECALLBACK callback = nullptr;
  uint64_t queue = 0;
  std::vector<LineEntry> lines;
};

// An opened device and its call. callHandle stays 0 until lineMakeCall, and call stays set after a
// disconnect, until the line is closed.
struct OpenLine {
  HLINEAPP app = 0;
  DWORD device = 0;
  DWORD_PTR instance = 0;
  HCALL callHandle = 0;
  std::unique_ptr<zeltapi::LineCall> call;
};

// The tables behind the handles, used under mu. Each OpenLine names an app that is still in apps,
// because lineShutdown removes both under one lock. Apps, lines and calls draw from the same
// counter, which starts at 1 so that 0 can mean no handle.
struct State {
  std::mutex mu;
  std::map<HLINEAPP, App> apps;
  std::map<HLINE, std::unique_ptr<OpenLine>> lines;
  uint32_t nextHandle = 1;
  LONG nextRequest = 1;
};

State& TheState() {
  // Never deleted, so the state is still there for destructors and threads that run while the
  // process exits.
  static State* s = new State;
  return *s;
}

bool IsDataModemClass(const char* cls) { return cls && std::strcmp(cls, ZEL_LINE_DATAMODEM_CLASS) == 0; }

// The tag under which a line's notifications wait in its owner's queue.
uintptr_t TagOf(HLINE line) { return 0x5A4C0000'00000000ull | line; }

// Puts bytes into a record's variable part at offset; sets needed and used. False when they did not fit.
bool PutVariable(void* record, DWORD total, DWORD fixed, const void* data, DWORD size, DWORD& offset, DWORD& needed,
                 DWORD& used) {
  // The needed size is set even when the data do not fit, so the caller can retry with a larger
  // record. With fixed 24, size 15 and total 32, needed is 39, used is 24 and nothing is copied.
  needed = fixed + size;
  if (needed > total) {
    used = fixed;
    return false;
  }
  offset = fixed;
  std::memcpy(static_cast<uint8_t*>(record) + fixed, data, size);
  used = needed;
  return true;
}

bool PutString(VARSTRING* v, DWORD format, const void* data, DWORD size) {
  v->dwStringFormat = format;
  DWORD offset = 0;
  bool ok = PutVariable(v, v->dwTotalSize, sizeof(VARSTRING), data, size, offset, v->dwNeededSize, v->dwUsedSize);
  // Data that did not fit leave offset and size at 0, so a reader never follows an offset to bytes
  // that were not written.
  v->dwStringOffset = ok ? offset : 0;
  v->dwStringSize = ok ? size : 0;
  return ok;
}

// The stored configuration of a line, or the defaults when none (or a bad one) is stored.
zeltapi::LineConfig StoredConfig(const LineEntry& line) {
  zeltapi::LineConfig c;
  // The result can be ignored because a failed decode leaves c at its defaults.
  zeltapi::DecodeLineConfig(line.config.data(), line.config.size(), c);
  return c;
}

}  // namespace

ZEL_EXPORT LONG lineInitialize(HLINEAPP* app, HINSTANCE, LINECALLBACK callback, const char*, DWORD* numDevs) {
  if (!app || !callback || !numDevs) return LINEERR_INVALPOINTER;
  State& s = TheState();
  std::lock_guard<std::mutex> g(s.mu);
  App a;
  a.callback = callback;
  // The queue of the initializing thread is kept, and every call on this app's lines posts its
  // callbacks there, whichever thread makes the call.
  a.queue = zel::CurrentThreadQueue();
  a.lines = zeltapi::LoadLines();
  *numDevs = static_cast<DWORD>(a.lines.size());
  *app = s.nextHandle++;
  s.apps.emplace(*app, std::move(a));
  return 0;
}

ZEL_EXPORT LONG lineShutdown(HLINEAPP app) {
  // Takes over the closed lines so that joining their workers happens after the lock is released
  // and other line functions are not held up.
  std::vector<std::unique_ptr<OpenLine>> closing;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> g(s.mu);
    if (!s.apps.erase(app)) return LINEERR_INVALAPPHANDLE;
    for (auto it = s.lines.begin(); it != s.lines.end();) {
      if (it->second->app == app) {
        zel::DropPosted(TagOf(it->first));
        closing.push_back(std::move(it->second));
        it = s.lines.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& l : closing) {
    l->call.reset();  // waits for the worker outside the lock
  }
  return 0;
}

ZEL_EXPORT LONG lineNegotiateAPIVersion(HLINEAPP app, DWORD device, DWORD low, DWORD high, DWORD* version,
                                        LINEEXTENSIONID* extension) {
  if (!version || !extension) return LINEERR_INVALPOINTER;
  State& s = TheState();
  std::lock_guard<std::mutex> g(s.mu);
  auto it = s.apps.find(app);
  if (it == s.apps.end()) return LINEERR_INVALAPPHANDLE;
  if (device >= it->second.lines.size()) return LINEERR_BADDEVICEID;
  // Only one version is spoken, so the caller's range from low to high must include it.
  if (low > ZEL_LINE_API_VERSION || high < ZEL_LINE_API_VERSION) return LINEERR_INCOMPATIBLEAPIVERSION;
  *version = ZEL_LINE_API_VERSION;
  *extension = {};
  return 0;
}

ZEL_EXPORT LONG lineGetDevCaps(HLINEAPP app, DWORD device, DWORD, DWORD, LINEDEVCAPS* caps) {
  if (!caps) return LINEERR_INVALPOINTER;
  if (caps->dwTotalSize < sizeof(LINEDEVCAPS)) return LINEERR_STRUCTURETOOSMALL;
  State& s = TheState();
  std::lock_guard<std::mutex> g(s.mu);
  auto it = s.apps.find(app);
  if (it == s.apps.end()) return LINEERR_INVALAPPHANDLE;
  if (device >= it->second.lines.size()) return LINEERR_BADDEVICEID;
  const LineEntry& line = it->second.lines[device];
  const DWORD total = caps->dwTotalSize;
  // Clearing the fixed part also wipes dwTotalSize, which is why it was saved and is put back. The
  // bytes behind the fixed part are left alone.
  std::memset(caps, 0, sizeof(LINEDEVCAPS));
  caps->dwTotalSize = total;
  caps->dwPermanentLineID = line.permanentId;
  caps->dwStringFormat = STRINGFORMAT_ASCII;
  caps->dwMediaModes = LINEMEDIAMODE_DATAMODEM;
  caps->dwMaxRate = 115200;
  caps->dwNumAddresses = 1;
  DWORD offset = 0;
  const auto size = static_cast<DWORD>(line.name.size() + 1);
  // A name that does not fit is no error: the call still returns 0, with the name's offset and
  // size at 0 and dwNeededSize telling how much room it takes.
  if (PutVariable(caps, total, sizeof(LINEDEVCAPS), line.name.c_str(), size, offset, caps->dwNeededSize,
                  caps->dwUsedSize)) {
    caps->dwLineNameOffset = offset;
    caps->dwLineNameSize = size;
  }
  return 0;
}

ZEL_EXPORT LONG lineOpen(HLINEAPP app, DWORD device, HLINE* line, DWORD version, DWORD, DWORD_PTR instance, DWORD,
                         DWORD mediaModes, const LINECALLPARAMS*) {
  if (!line) return LINEERR_INVALPOINTER;
  State& s = TheState();
  std::lock_guard<std::mutex> g(s.mu);
  auto it = s.apps.find(app);
  if (it == s.apps.end()) return LINEERR_INVALAPPHANDLE;
  if (device >= it->second.lines.size()) return LINEERR_BADDEVICEID;
  if (version != ZEL_LINE_API_VERSION) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (mediaModes != LINEMEDIAMODE_DATAMODEM) return LINEERR_INVALMEDIAMODE;
  // The search covers the lines of every app, so a device is open at most once in the process,
  // even for the app that already holds it.
  for (const auto& [h, l] : s.lines)
    if (l->device == device) return LINEERR_INUSE;
  auto open = std::make_unique<OpenLine>();
  open->app = app;
  open->device = device;
  open->instance = instance;
  *line = s.nextHandle++;
  s.lines.emplace(*line, std::move(open));
  return 0;
}

ZEL_EXPORT LONG lineClose(HLINE line) {
  std::unique_ptr<OpenLine> closing;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.lines.find(line);
    if (it == s.lines.end()) return LINEERR_INVALLINEHANDLE;
    // Taking the line out of the table under the lock means that no other function can find it
    // while its worker is being joined below.
    closing = std::move(it->second);
    s.lines.erase(it);
  }
  closing->call.reset();  // the worker ends before its notifications are dropped
  zel::DropPosted(TagOf(line));
  return 0;
}

ZEL_EXPORT LONG lineTranslateAddress(HLINEAPP app, DWORD device, DWORD, const char* address, DWORD, DWORD,
                                     LINETRANSLATEOUTPUT* out) {
  if (!address || !out) return LINEERR_INVALPOINTER;
  if (out->dwTotalSize < sizeof(LINETRANSLATEOUTPUT)) return LINEERR_STRUCTURETOOSMALL;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.apps.find(app);
    if (it == s.apps.end()) return LINEERR_INVALAPPHANDLE;
    if (device >= it->second.lines.size()) return LINEERR_BADDEVICEID;
  }
  const std::string number = address;
  // The number comes back unchanged if it passes the check that lineMakeCall also applies, so what
  // is accepted here is not refused there for its text.
  if (!zeltapi::IsSafeDialString(number)) return LINEERR_INVALADDRESS;
  const DWORD total = out->dwTotalSize;
  std::memset(out, 0, sizeof(LINETRANSLATEOUTPUT));
  out->dwTotalSize = total;
  DWORD offset = 0;
  const auto size = static_cast<DWORD>(number.size() + 1);
  if (PutVariable(out, total, sizeof(LINETRANSLATEOUTPUT), number.c_str(), size, offset, out->dwNeededSize,
                  out->dwUsedSize)) {
    out->dwDialableStringOffset = offset;
    out->dwDialableStringSize = size;
  }
  return 0;
}

// Prepares the call under the lock and leaves the dialing to the worker. The return value is an
// error code or the request number, which the worker's first notification, LINE_REPLY, carries
// back.
ZEL_EXPORT LONG lineMakeCall(HLINE line, HCALL* call, const char* destination, DWORD, const LINECALLPARAMS* params) {
  if (!call || !destination) return LINEERR_INVALPOINTER;
  if (params && (params->dwTotalSize < sizeof(LINECALLPARAMS) || params->dwMediaMode != LINEMEDIAMODE_DATAMODEM))
    return LINEERR_INVALCALLPARAMS;
  const std::string number = destination;
  if (!zeltapi::IsSafeDialString(number)) return LINEERR_INVALADDRESS;
  State& s = TheState();
  std::lock_guard<std::mutex> g(s.mu);
  auto it = s.lines.find(line);
  if (it == s.lines.end()) return LINEERR_INVALLINEHANDLE;
  OpenLine& open = *it->second;
  // A finished call still counts, so a second call needs the line closed and opened again.
  if (open.call) return LINEERR_CALLUNAVAIL;
  // The lookup cannot miss, because an app's lines leave the table together with the app.
  const App& app = s.apps.at(open.app);
  const LineEntry& entry = app.lines[open.device];
  zeltapi::CallSetup setup;
  setup.device = zeltapi::LineDevicePath(entry);
  if (setup.device.empty()) return LINEERR_RESOURCEUNAVAIL;
  if (!zeltapi::IsSafeInitString(entry.initString)) return LINEERR_INVALPARAM;
  setup.initString = entry.initString;
  setup.config = StoredConfig(entry);
  setup.number = number;
  // Without params the minimum is 0, which accepts any connect rate.
  setup.minRate = params ? params->dwMinRate : 0;
  const HCALL handle = s.nextHandle++;
  const uint64_t queue = app.queue;
  const LINECALLBACK callback = app.callback;
  const DWORD_PTR instance = open.instance;
  // Everything is captured by value, so the worker can post without taking the state lock or
  // touching the tables.
  auto post = [queue, callback, instance, handle, line](DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    zel::PostToThread(
        queue, [=] { callback(handle, message, instance, p1, p2, p3); }, TagOf(line));
  };
  open.call = std::make_unique<zeltapi::LineCall>(std::move(setup), post);
  open.callHandle = handle;
  *call = handle;
  const LONG request = s.nextRequest++;
  // Started last, after the caller's handle is written and the call is in the table, so no
  // notification can name a call that is not yet known.
  open.call->Start(request);
  return request;
}

// Returns the connected port as a binary string: a 32-bit descriptor, then the device path with
// its null. The path "/dev/ttyS0" makes 4 + 10 + 1 = 15 bytes behind the fixed part. The
// descriptor is a duplicate that the receiver has to close.
ZEL_EXPORT LONG lineGetID(HLINE line, DWORD, HCALL call, DWORD select, VARSTRING* id, const char* deviceClass) {
  if (!id) return LINEERR_INVALPOINTER;
  if (id->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
  if (!IsDataModemClass(deviceClass)) return LINEERR_INVALDEVICECLASS;
  std::string device;
  int fd = -1;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> g(s.mu);
    OpenLine* open = nullptr;
    // Lines without a call have callHandle 0, so a call of 0 must be kept from matching them.
    for (auto& [h, l] : s.lines)
      if ((select == LINECALLSELECT_CALL && l->callHandle == call && call != 0) ||
          (select != LINECALLSELECT_CALL && h == line))
        open = l.get();
    if (!open) return select == LINECALLSELECT_CALL ? LINEERR_INVALCALLHANDLE : LINEERR_INVALLINEHANDLE;
    if (!open->call) return LINEERR_INVALCALLSTATE;
    device = open->call->Device();
    const DWORD need = static_cast<DWORD>(sizeof(VARSTRING) + sizeof(int32_t) + device.size() + 1);
    id->dwNeededSize = need;
    // Settled before the descriptor is duplicated, so none is left open when the record is too
    // small. It also lets a caller ask for the size before the call has connected.
    if (need > id->dwTotalSize) {
      id->dwUsedSize = sizeof(VARSTRING);
      id->dwStringSize = id->dwStringOffset = 0;
      return 0;
    }
    fd = open->call->DupConnected();
    if (fd < 0) return LINEERR_INVALCALLSTATE;
  }
  std::vector<uint8_t> part(sizeof(int32_t) + device.size() + 1, 0);
  const int32_t value = fd;
  std::memcpy(part.data(), &value, sizeof value);
  std::memcpy(part.data() + sizeof value, device.c_str(), device.size() + 1);
  PutString(id, STRINGFORMAT_BINARY, part.data(), static_cast<DWORD>(part.size()));
  return 0;
}

ZEL_EXPORT LONG lineGetDevConfig(DWORD device, VARSTRING* config, const char* deviceClass) {
  if (!config) return LINEERR_INVALPOINTER;
  if (config->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
  if (!IsDataModemClass(deviceClass)) return LINEERR_INVALDEVICECLASS;
  // Read afresh from the registry, so this needs no app handle and sees what lineSetDevConfig has
  // just stored.
  std::vector<LineEntry> lines = zeltapi::LoadLines();
  if (device >= lines.size()) return LINEERR_BADDEVICEID;
  // A stored configuration survives decoding byte for byte.
  std::vector<uint8_t> bytes = zeltapi::EncodeLineConfig(StoredConfig(lines[device]));
  return PutString(config, STRINGFORMAT_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()))
             ? 0
             : LINEERR_STRUCTURETOOSMALL;
}

ZEL_EXPORT LONG lineSetDevConfig(DWORD device, const void* config, DWORD size, const char* deviceClass) {
  if (!config) return LINEERR_INVALPOINTER;
  if (!IsDataModemClass(deviceClass)) return LINEERR_INVALDEVICECLASS;
  zeltapi::LineConfig c;
  // Only bytes that decode are ever stored, and a refused configuration leaves the registry as it
  // was.
  if (!zeltapi::DecodeLineConfig(config, size, c)) return LINEERR_INVALPARAM;
  if (device >= zeltapi::LoadLines().size()) return LINEERR_BADDEVICEID;
  return zeltapi::StoreLineConfig(device, zeltapi::EncodeLineConfig(c)) ? 0 : LINEERR_OPERATIONFAILED;
}

// Lets the user edit a configuration handed in by the caller and hands the result back. Nothing is
// stored here; that takes a call to lineSetDevConfig.
ZEL_EXPORT LONG lineConfigDialogEdit(DWORD device, uint32_t owner, const char* deviceClass, const void* configIn,
                                     DWORD size, VARSTRING* configOut) {
  if (!configIn || !configOut) return LINEERR_INVALPOINTER;
  if (configOut->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
  if (!IsDataModemClass(deviceClass)) return LINEERR_INVALDEVICECLASS;
  std::vector<LineEntry> lines = zeltapi::LoadLines();
  if (device >= lines.size()) return LINEERR_BADDEVICEID;
  zeltapi::LineConfig c;
  if (!zeltapi::DecodeLineConfig(configIn, size, c)) return LINEERR_INVALPARAM;
  const auto* in = static_cast<const uint8_t*>(configIn);
  // The dialog works on a copy, so the caller's input stays unchanged whatever happens.
  std::vector<uint8_t> edited(in, in + size);
  if (!zel::RunLineConfigDialog(owner, lines[device].name, edited)) return LINEERR_OPERATIONFAILED;
  // The dialog's bytes are checked like any others before they reach configOut, so a successful
  // return carries a configuration that lineSetDevConfig can decode.
  if (!zeltapi::DecodeLineConfig(edited.data(), edited.size(), c)) return LINEERR_OPERATIONFAILED;
  return PutString(configOut, STRINGFORMAT_BINARY, edited.data(), static_cast<DWORD>(edited.size()))
             ? 0
             : LINEERR_STRUCTURETOOSMALL;
}
