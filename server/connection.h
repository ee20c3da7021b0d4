// The connection every network operation stands on: the transport for the root's device type, the
// session over it, the library's callback handlers, progress texts and the frame of an operation.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "comref.h"
#include "engineitf.h"
#include "engine/zelsession.h"

// A device object's connection, handed to the operations; the pair stays owned by the device.
struct _IConnection : IUnknown {
  virtual HRESULT ZEL_CALL GetConnection(cZelSession** session, cZelDevice** transport) = 0;
};

// Library callback handlers (the user word is never read).
int CancelPoll(void* user);
int OnConnectionState(int event, int code, void* user);
void OnRequestProgress(int event, int recordType, int detail, void* user);
void OnReceiveProgress(int event, int item, int count, void* user);
// Lets the caller's message queue run.
void PumpMessages();

// A printf-style text to every progress callback of the current root; failures only reach the error store.
void ProgressMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ProgressMessageV(const char* format, va_list args);

HRESULT CreateTransport(cZelSession** session, cZelDevice** transport);
HRESULT CreateModemTransport(_IDevice* device, cZelDevice** transport);
HRESULT CreateDirectTransport(_IDevice* device, cZelDevice** transport);
HRESULT CreateSocketTransport(_IDevice* device, cZelDevice** transport);
HRESULT CreateTapiTransport(_IDevice* device, cZelDevice** transport);
HRESULT CreateSession(_ITolvar* root, cZelDevice* transport, cZelSession** session);
// Frees an old pair, builds a new one and signs on; the pair stays in the fields after a failure.
HRESULT OpenConnection(cZelSession** session, cZelDevice** transport);
// Signs off; the pair is not freed.
HRESULT CloseConnection(cZelSession* session);
HRESULT FreeConnection(cZelSession** session, cZelDevice** transport);
// Runs every queued request; the results stay in the queued records.
HRESULT ReceiveResponse(cZelSession* session);
// The current root's Device, with one reference.
HRESULT GetDevice(_IDevice** device);
// Queues record on session; a refusal of the library comes back as its HRESULT.
HRESULT QueueRecord(cZelSession* session, const cZelRecord& record);

// Marks one device's connection as in use while a library call runs on it. A second use of the same
// connection, started re-entrantly from a callback or the pumped message queue, is refused.
class ConnectionUse {
 public:
  ConnectionUse() = default;
  ~ConnectionUse() { End(); }
  ConnectionUse(const ConnectionUse&) = delete;
  ConnectionUse& operator=(const ConnectionUse&) = delete;

  // S_OK, or E_UNEXPECTED recorded with its text when the connection is already in use.
  HRESULT Begin(const void* connection);
  void End();

 private:
  const void* held_ = nullptr;
};

// The steps every network operation shares. Everything taken is released, and the session's queue
// cleared, when the operation object goes.
class NetworkOperation {
 public:
  NetworkOperation() = default;
  ~NetworkOperation();
  NetworkOperation(const NetworkOperation&) = delete;
  NetworkOperation& operator=(const NetworkOperation&) = delete;

  // The current root, with its Interrupt cleared.
  HRESULT TakeRoot();
  // The root's device, its connection face and its Type.
  HRESULT TakeDevice();
  // Connects when the device is not yet connected, then takes the session and holds it in use.
  HRESULT Open();
  // Lets go of the session and disconnects when Open made the connection.
  HRESULT Close();

  _ITolvar* Root() const { return root_.get(); }
  _IDevice* Device() const { return device_.get(); }
  int32_t Type() const { return type_; }
  cZelSession* Session() const { return session_; }
  bool Opened() const { return opened_; }

 private:
  Ref<_ITolvar> root_;
  Ref<_IDevice> device_;
  Ref<_IConnection> connection_;
  int32_t type_ = 0;
  cZelSession* session_ = nullptr;
  bool opened_ = false;
  ConnectionUse use_;
};

// The start of an operation over any network device: the root, its device, and the refusals of the
// pager unit (E_NOTIMPL; S_FALSE instead when the operation has a pager-unit path) and of unknown types.
HRESULT BeginOnNetwork(NetworkOperation& op, bool pmuPath = false);
