/*
 * Turns the settings of the root's Device into a signed-on session and brackets the operations
 * that use one. OpenConnection frees the old pair, builds a transport for the device type, builds
 * a session over it and signs on; FreeConnection deletes the session before the transport. A
 * NetworkOperation goes through TakeRoot, TakeDevice, Open and Close in that order, and a shared
 * set of connections in use keeps two operations off the same one. The callbacks installed with a
 * session pump messages during library calls, so other code can run in the middle of them.
 */
#include "connection.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "convert.h"
#include "statusmap.h"
#include "tolvar.h"
#include "link/zelcallbacks.h"
#include "zelhooks.h"
#include "devices/zelmodem.h"
#include "devices/zelserialcable.h"
#include "devices/zeltapidev.h"
#include "enginemodule.h"
#include "link/zelsocket.h"

namespace {

constexpr int32_t kProgressBuffer = 1024;
constexpr int32_t kHostBuffer = 2048;
constexpr INT kMaxIpPort = 65535;

// Connections with a library call running on them.
std::set<const void*>& ConnectionsInUse() {
  // The addresses serve as keys only and hold no reference; ConnectionUse puts them in and takes
  // them out.
  static std::set<const void*> inUse;
  return inUse;
}

// The baud rate and port number every serial line needs.
HRESULT ReadSerialLine(_IDevice* device, LONG& baud, INT& port) {
  // Both callers preset the two values to 0, and a 0 after the get means not set, so the refusal
  // can name the missing setting.
  HRESULT hr = Recorded(device->get_BaudRate(&baud));
  if (FAILED(hr)) return hr;
  if (baud == 0) return Refuse(E_INVALIDARG, u"No baudrate supplied.");
  if (FAILED(hr = Recorded(device->get_PortNumber(&port)))) return hr;
  if (port == 0) return Refuse(E_INVALIDARG, u"No port number supplied.");
  return S_OK;
}

HRESULT ReadPhoneNumber(_IDevice* device, zel::Bstr& phone) {
  HRESULT hr = Recorded(device->get_PhoneNumber(phone.out()));
  if (FAILED(hr)) return hr;
  return HasText(phone.get()) ? S_OK : Refuse(E_INVALIDARG, u"No phone number supplied.");
}

// The root's Device, asked for its device face.
HRESULT DeviceOf(_ITolvar* root, _IDevice** device) {
  Ref<IDispatch> face;
  HRESULT hr = root->get_Device(face.out());
  if (FAILED(hr)) return Refuse(hr, u"Failed to get communication device.");
  if (!face) return Recorded(E_POINTER);
  // The reference added here goes to the caller, while face drops its own on return.
  return Recorded(face->QueryInterface(IID__IDevice, reinterpret_cast<void**>(device)));
}

}  // namespace

void PumpMessages() {
  KeptErrorRecord kept;
  zel::PumpMessages();
}

int CancelPoll(void*) {
  // The pump comes first because a waiting message may carry the request to interrupt; tested
  // before it, the request would be seen only at the next poll.
  PumpMessages();
  return InterruptRequested() ? 1 : 0;
}

int OnConnectionState(int event, int, void*) {
  PumpMessages();
  const char* text = nullptr;
  switch (event) {
    case ZEL_EV_INITIALISING: text = "Initializing..."; break;
    case ZEL_EV_DIALLING: text = "Dialing Service number..."; break;
    case ZEL_EV_CONNECTED: text = "Connected."; break;
    case ZEL_EV_HANGING_UP: text = "Disconnecting..."; break;
    case ZEL_EV_IDLE: text = "Disconnected."; break;
    default: break;
  }
  if (text) ProgressMessage("%s", text);
  return 0;
}

void OnRequestProgress(int event, int recordType, int, void*) {
  PumpMessages();
  const char* text = nullptr;
  // The record type picks the text. A received result is reported just for sign-on and status, and
  // a pair without a text sends nothing.
  if (event == ZEL_EV_REQUEST_SENT) {
    switch (recordType) {
      case ZEL_REC_SIGNON: text = "Performing sign-on..."; break;
      case ZEL_REC_SUBMIT: text = "Sending message..."; break;
      case ZEL_REC_SETSTATE: text = "Messages are updated..."; break;
      case ZEL_REC_STATUS: text = "Sending request for status..."; break;
      default: break;
    }
  } else if (event == ZEL_EV_RESULT_RECEIVED) {
    if (recordType == ZEL_REC_SIGNON) text = "Sign-on successful.";
    if (recordType == ZEL_REC_STATUS) text = "Sent request OK.";
  }
  if (text) ProgressMessage("%s", text);
}

void OnReceiveProgress(int event, int item, int count, void*) {
  PumpMessages();
  if (event == ZEL_EV_RETRIEVE_PROGRESS) {
    ProgressMessage("Receiving %d of %d...", static_cast<int16_t>(item), static_cast<int16_t>(count));
  }
}

void ProgressMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ProgressMessageV(format, args);
  va_end(args);
}

void ProgressMessageV(const char* format, va_list args) {
  char buffer[kProgressBuffer];
  // vsnprintf returns the length the whole text needs: 1500 means that the first 1023 characters
  // and a terminator are in the buffer, and that cut text is still sent. Zero (empty text) and a
  // negative value (format error) are recorded and dropped.
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n <= 0) {
    RecordError(E_POINTER);
    return;
  }
  zel::Bstr text(AnsiToWide(buffer));
  if (!text.get()) {
    RecordError(E_POINTER);
    return;
  }
  Ref<_IProgressRelay> relay;
  // Progress is only informative: without a relay the text is dropped and the running operation
  // goes on.
  if (FAILED(GetTolvarInterface(IID__IProgressRelay, relay.outVoid()))) return;
  relay->BroadcastProgress(text.get());
}

HRESULT CreateModemTransport(_IDevice* device, cZelDevice** transport) {
  if (!device || !transport) return Recorded(E_INVALIDARG);
  *transport = nullptr;
  LONG baud = 0;
  INT port = 0;
  zel::Bstr phone, init;
  VARIANT_BOOL autoSpeed = VARIANT_FALSE;
  HRESULT hr = ReadSerialLine(device, baud, port);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadPhoneNumber(device, phone))) return hr;
  if (FAILED(hr = Recorded(device->get_InitString(init.out())))) return hr;
  if (FAILED(hr = Recorded(device->get_AutoSpeed(&autoSpeed)))) return hr;
  // All settings are read before the modem exists, so the early returns above have nothing to
  // delete. Once *transport is set, the caller owns the modem.
  auto* modem = new (std::nothrow) cZelModem;
  if (!modem) return Recorded(E_OUTOFMEMORY);
  modem->SetBaudRate(static_cast<uint32_t>(baud));
  modem->ComNumber = static_cast<uint32_t>(port);
  modem->SetPhoneNumber(WideToAnsi(phone.get()));
  // An empty init string leaves the modem its built-in sequence.
  modem->SetInitString(HasText(init.get()) ? WideToAnsi(init.get()) : nullptr);
  // VARIANT_TRUE is -1, so it is compared and mapped to 1 instead of being passed on as it is.
  modem->FollowConnectSpeed = autoSpeed == VARIANT_TRUE ? 1 : 0;
  *transport = modem;
  return S_OK;
}

HRESULT CreateDirectTransport(_IDevice* device, cZelDevice** transport) {
  if (!device || !transport) return Recorded(E_INVALIDARG);
  *transport = nullptr;
  LONG baud = 0;
  INT port = 0;
  // A direct line dials nothing, so baud rate and port are its only settings and no phone number
  // is asked for.
  HRESULT hr = ReadSerialLine(device, baud, port);
  if (FAILED(hr)) return hr;
  auto* cable = new (std::nothrow) cZelSerial;
  if (!cable) return Recorded(E_OUTOFMEMORY);
  cable->SetBaudRate(static_cast<uint32_t>(baud));
  cable->ComNumber = static_cast<uint32_t>(port);
  *transport = cable;
  return S_OK;
}

HRESULT CreateSocketTransport(_IDevice* device, cZelDevice** transport) {
  if (!device || !transport) return Recorded(E_INVALIDARG);
  *transport = nullptr;
  zel::Bstr host;
  INT port = 0;
  HRESULT hr = Recorded(device->get_IP_Host(host.out()));
  if (FAILED(hr)) return hr;
  if (!HasText(host.get())) return Refuse(E_INVALIDARG, u"No IP host supplied.");
  if (FAILED(hr = Recorded(device->get_PortNumber(&port)))) return hr;
  // Zero has its own message because it means that no port was set. Of the other values, 65535
  // passes the range check below, while 65536 and -1 do not.
  if (port == 0) return Refuse(E_INVALIDARG, u"No IP port supplied.");
  // A number beyond the 16 bits of a TCP port would wrap round to another port.
  if (port < 1 || port > kMaxIpPort) return Refuse(E_INVALIDARG, u"IP port out of range.");
  // A cut host name would reach another host: a name that does not fit is refused.
  const char* ansi = WideToAnsi(host.get());
  // With the terminator counted, 2047 bytes is the longest name that fits. A null conversion
  // result is tested first, since strlen must not read it.
  if (!ansi || std::strlen(ansi) >= static_cast<size_t>(kHostBuffer)) {
    return Refuse(E_INVALIDARG, u"IP host name too long.");
  }
  char name[kHostBuffer];
  std::snprintf(name, sizeof name, "%s", ansi);
  auto* socket = new (std::nothrow) cZelSocket(name, static_cast<uint32_t>(port));
  if (!socket) return Recorded(E_OUTOFMEMORY);
  socket->SendHello = 1;
  *transport = socket;
  return S_OK;
}

HRESULT CreateTapiTransport(_IDevice* device, cZelDevice** transport) {
  if (!device || !transport) return Recorded(E_INVALIDARG);
  *transport = nullptr;
  zel::Bstr phone;
  INT line = 0;
  HRESULT hr = ReadPhoneNumber(device, phone);
  if (FAILED(hr)) return hr;
  // PortNumber serves as the line index here, so 0 is accepted, unlike for the serial and socket
  // transports.
  if (FAILED(hr = Recorded(device->get_PortNumber(&line)))) return hr;
  // Initialize and PutLine can fail after the device exists, so the unique_ptr deletes it on those
  // returns; release hands it over only at the end.
  auto tapi = std::unique_ptr<cZelTapi>(new (std::nothrow) cZelTapi(EngineModule()));
  if (!tapi) return Recorded(E_OUTOFMEMORY);
  // A computer without lines still gets its device: the call is what fails.
  ZelStatus s = tapi->Initialize();
  if (s != ZEL_OK && s != ZEL_TAPI_NO_MODEM_LINES_INSTALLED) return ErrorToHresult(s);
  tapi->SetPhoneNumber(WideToAnsi(phone.get()));
  // A negative index is refused like one beyond the count.
  s = tapi->PutLine(static_cast<uint32_t>(line));
  if (s != ZEL_OK && s != ZEL_TAPI_NO_MODEM_LINES_INSTALLED) return ErrorToHresult(s);
  *transport = tapi.release();
  return S_OK;
}

HRESULT CreateSession(_ITolvar* root, cZelDevice* transport, cZelSession** session) {
  // Cleared before the checks, so a caller that passed a null root or transport still finds a null
  // session.
  if (session) *session = nullptr;
  if (!root || !transport || !session) return Recorded(E_INVALIDARG);
  Ref<IDispatch> subscriber;
  Ref<_IAddress> address;
  zel::Bstr pin, code;
  zelAddrType type = zelAddrUnknown;
  INT medLevel = 0;
  HRESULT hr = Recorded(root->get_Subscriber(subscriber.out()));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = QueryRef(subscriber.get(), IID__IAddress, address))) return hr;
  if (FAILED(hr = Recorded(address->get_Pin(pin.out())))) return hr;
  if (FAILED(hr = Recorded(address->get_Type(&type)))) return hr;
  if (FAILED(hr = Recorded(root->get_SecurityCode(code.out())))) return hr;
  if (FAILED(hr = Recorded(root->get_MEDLevel(&medLevel)))) return hr;

  // Every property that can fail to be read has been read by now. No step after the allocation
  // returns an error, so s cannot be left behind.
  auto* s = new (std::nothrow) cZelSession(transport);
  if (!s) return Recorded(E_OUTOFMEMORY);
  if (type == zelAddr1WayPin) s->SetUserTag(3);
  s->SetMEDLevel(static_cast<uint16_t>(medLevel));
  // A security code without a pin is ignored; a pin without a code gets a null password.
  if (HasText(pin.get())) {
    s->SetUserName(WideToAnsi(pin.get()));
    s->SetPassword(HasText(code.get()) ? WideToAnsi(code.get()) : nullptr);
  }
  // Installed before the session is returned, and so before OpenConnection calls SignOn, which
  // lets the sign-on itself report progress and be cancelled.
  ZelSetProgressProc(OnConnectionState, nullptr);
  ZelSetCancelProc(CancelPoll, nullptr);
  ZelSetProtocolProc(OnRequestProgress, nullptr);
  ZelSetListProgressProc(OnReceiveProgress, nullptr);
  *session = s;
  return S_OK;
}

HRESULT CreateTransport(cZelSession** session, cZelDevice** transport) {
  if (!session || !transport) return Recorded(E_INVALIDARG);
  Ref<_ITolvar> root;
  HRESULT hr = GetTolvarInterface(IID__ITolvar, root.outVoid());
  if (FAILED(hr)) return hr;
  // An interrupt left over from an earlier operation would otherwise still stand when this one
  // starts.
  root->put_Interrupt(VARIANT_FALSE);
  Ref<_IDevice> device;
  if (FAILED(hr = DeviceOf(root.get(), device.out()))) return hr;
  zelDeviceType type = zelDeviceNone;
  if (FAILED(hr = Recorded(device->get_Type(&type)))) return hr;
  switch (type) {
    case zelDeviceModem: hr = CreateModemTransport(device.get(), transport); break;
    case zelDeviceDirect: hr = CreateDirectTransport(device.get(), transport); break;
    case zelDeviceSocket: hr = CreateSocketTransport(device.get(), transport); break;
    case zelDeviceTapi: hr = CreateTapiTransport(device.get(), transport); break;
    default: return Refuse(E_INVALIDARG, u"Unknown communication device type.");
  }
  if (FAILED(hr)) return hr;
  // The transport already sits in the caller's slot, so it is not deleted when CreateSession
  // fails; FreeConnection does that later.
  return CreateSession(root.get(), *transport, session);
}

HRESULT OpenConnection(cZelSession** session, cZelDevice** transport) {
  if (!session || !transport) return Recorded(E_INVALIDARG);
  // Both slots must hold null or a live object on entry, because what they hold is deleted here.
  // Uninitialised pointers would be deleted too.
  FreeConnection(session, transport);
  HRESULT hr = CreateTransport(session, transport);
  if (FAILED(hr)) {
    CloseConnection(*session);
    return Recorded(hr);
  }
  hr = ErrorToHresult((*session)->SignOn());
  // The caller gets the sign-on's error, not the result of this sign-off. Session and transport
  // stay in their slots until FreeConnection is called.
  if (FAILED(hr)) CloseConnection(*session);
  return hr;
}

HRESULT CloseConnection(cZelSession* session) {
  if (!session) return Recorded(E_INVALIDARG);
  // Signs off but frees nothing; the session object remains for FreeConnection to delete.
  return ErrorToHresult(session->SignOff());
}

HRESULT FreeConnection(cZelSession** session, cZelDevice** transport) {
  if (!session || !transport) return Recorded(E_INVALIDARG);
  // The session was built over the transport, so it goes first. A transport may also stand alone,
  // after a failed CreateSession, and is then deleted without a session.
  if (*session) {
    (*session)->Clear();
    delete *session;
    *session = nullptr;
  }
  delete *transport;
  *transport = nullptr;
  return S_OK;
}

HRESULT ReceiveResponse(cZelSession* session) {
  if (!session) return Recorded(E_INVALIDARG);
  return ErrorToHresult(session->Execute());
}

HRESULT GetDevice(_IDevice** device) {
  if (!device) return Recorded(E_INVALIDARG);
  *device = nullptr;
  Ref<_ITolvar> root;
  HRESULT hr = GetTolvarInterface(IID__ITolvar, root.outVoid());
  if (FAILED(hr)) return hr;
  return DeviceOf(root.get(), device);
}

HRESULT QueueRecord(cZelSession* session, const cZelRecord& record) {
  // One number carries both outcomes: a negative one is an error code to translate, while zero or
  // more means queued and the number itself is dropped.
  int16_t queued = session->QueueRequest(record);
  return queued < 0 ? ErrorToHresult(queued) : S_OK;
}

HRESULT BeginOnNetwork(NetworkOperation& op, bool pmuPath) {
  HRESULT hr = op.TakeRoot();
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.TakeDevice())) return hr;
  // S_OK sends the caller on to Open, while S_FALSE tells it to take its own path for
  // zelDevicePmu. SUCCEEDED is true for both, so a caller passing pmuPath must compare with
  // S_FALSE. Without pmuPath that device is refused with E_NOTIMPL.
  switch (op.Type()) {
    case zelDeviceModem:
    case zelDeviceDirect:
    case zelDeviceSocket:
    case zelDeviceTapi: return S_OK;
    case zelDevicePmu: return pmuPath ? S_FALSE : Refuse(E_NOTIMPL);
    default: return Refuse(E_INVALIDARG, u"Unknown communication device type.");
  }
}

HRESULT ConnectionUse::Begin(const void* connection) {
  // Ending the old claim first lets one object begin again, even on the same connection, without
  // being blocked by itself.
  End();
  // insert reports false when the address is already in the set. held_ is then still null, so a
  // later End of this object cannot drop the other operation's claim.
  if (!ConnectionsInUse().insert(connection).second) {
    return Refuse(E_UNEXPECTED, u"The connection is busy with another operation.");
  }
  held_ = connection;
  return S_OK;
}

void ConnectionUse::End() {
  // held_ is emptied as the entry goes, so a second End does nothing, as when the destructor
  // follows Close.
  if (held_) ConnectionsInUse().erase(std::exchange(held_, nullptr));
}

NetworkOperation::~NetworkOperation() {
  use_.End();
  // session_ is set only once the claim has succeeded, so a refused operation clears nothing here.
  // The destructor does not disconnect; that takes a call to Close.
  if (session_) session_->Clear();
}

HRESULT NetworkOperation::TakeRoot() {
  HRESULT hr = GetTolvarInterface(IID__ITolvar, root_.outVoid());
  if (FAILED(hr)) return hr;
  return Recorded(root_->put_Interrupt(VARIANT_FALSE));
}

HRESULT NetworkOperation::TakeDevice() {
  HRESULT hr = GetDevice(device_.out());
  if (FAILED(hr)) return hr;
  // The same device object is asked for its connection face, through which Open fetches the
  // session.
  if (FAILED(hr = QueryRef(device_.get(), IID__IConnection, connection_))) return hr;
  zelDeviceType type = zelDeviceNone;
  hr = Recorded(device_->get_Type(&type));
  type_ = type;
  return hr;
}

HRESULT NetworkOperation::Open() {
  VARIANT_BOOL made = VARIANT_FALSE;
  HRESULT hr = Recorded(device_->Connect(&made));
  if (FAILED(hr)) return hr;
  // Remembers whether this call made the connection: an operation that found one already open must
  // leave it open in Close.
  opened_ = made == VARIANT_TRUE;
  cZelSession* session = nullptr;
  cZelDevice* transport = nullptr;
  if (FAILED(hr = Recorded(connection_->GetConnection(&session, &transport)))) return hr;
  // A refused use must not touch the queue of the operation that holds the connection.
  if (FAILED(hr = use_.Begin(connection_.get()))) return hr;
  session_ = session;
  return S_OK;
}

HRESULT NetworkOperation::Close() {
  // The claim ends even when the connection stays open, so that the next operation can use it.
  use_.End();
  if (!opened_) return S_OK;
  // Reset before the call, so a second Close does not disconnect again even if this one fails.
  opened_ = false;
  return Recorded(device_->DisConnect());
}
