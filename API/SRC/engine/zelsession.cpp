/*
 * Queues copies of requests and sends them in order through one engine, which it creates and owns.
 * SignOn logs the engine in and keeps a copy of its login record; Execute then sends the queued
 * records, and the answers land in those copies, not in the caller's records. Execute leaves the
 * queue as it is, so Clear has to come before a new batch or the old requests go out again.
 */
#include "engine/zelsession.h"

#include <new>

#include "ops/zelsubmit.h"

cZelSession::cZelSession(cZelDevice* device) : LoginResult(ZEL_REC_SIGNON), queue_(1, 10) {
  engine_.reset(new (std::nothrow) cZelEngine(device));
  SetMEDLevel(2);
  SetUserTag(0);
}

cZelSession::~cZelSession() { Clear(); }

void cZelSession::Clear() {
  queue_.RemoveAll();
  LoginResult.Clear();
}

int16_t cZelSession::QueueRequest(const cZelRecord& record) {
  cZelRecord* copy = record.Clone();  // a failed clone is queued as an empty slot
  ZelStatus s = queue_.Add(copy);
  if (s < 0) {
    delete copy;
    return s;
  }
  return static_cast<int16_t>(record.InvokeId);
}

int16_t cZelSession::SubmitMessage(const cZelMessageEx& message) {
  cZelSubmitRecord record(message);
  return QueueRequest(record);
}

ZelStatus cZelSession::Execute() {
  if (!engine_) return ZEL_NOT_INITIALIZED;
  ZelStatus status = 0;
  for (int16_t i = 0; i < queue_.GetCount(); ++i) {
    auto* record = static_cast<cZelRecord*>(queue_.GetAt(i));
    if (!record) {
      if (ZelLastError == ZEL_USER_CANCEL) return ZEL_USER_CANCEL;
      continue;
    }
    status = engine_->SendRequest(*record);
    // These codes end the run and leave later records unsent. After others the loop goes on, so
    // the status returned is that of the last record sent: if the second of three fails with
    // ZEL_INVOKE_ID_MISMATCH and the third succeeds, the result is 0.
    switch (status) {
      case ZEL_USER_CANCEL:
      case ZEL_LOGIN_FAILED:
      case ZEL_LOGOUT_REQUESTED:
      case ZEL_DISCONNECT_REQUESTED:
      case ZEL_CONNECT_FAILED:
      case ZEL_TOO_MANY_RETRIES:
      case ZEL_CANNOT_OPEN_DEVICE:
      case ZEL_CANNOT_ACCESS_DEVICE:
        return status;
      default:
        break;
    }
  }
  return status;
}

ZelStatus cZelSession::SignOn() {
  if (!engine_) return ZEL_NOT_INITIALIZED;
  ZelStatus s = engine_->Login();
  // Copied on failure too, so that LoginResult can show why the sign-on failed.
  LoginResult.Assign(engine_->LoginRecord());
  return s;
}

ZelStatus cZelSession::SignOff() { return engine_ ? engine_->Logout() : ZelStatus{ZEL_NOT_INITIALIZED}; }

const char* cZelSession::GetUserName() const {
  if (!engine_) {
    ZelLastError = ZEL_NOT_INITIALIZED;
    return nullptr;
  }
  return engine_->GetUser();
}

ZelStatus cZelSession::SetUserName(const char* name) { return engine_ ? engine_->SetUser(name) : ZelStatus{ZEL_NOT_INITIALIZED}; }
ZelStatus cZelSession::SetPassword(const char* password) {
  return engine_ ? engine_->SetPassword(password) : ZelStatus{ZEL_NOT_INITIALIZED};
}
ZelStatus cZelSession::SetMEDLevel(uint16_t level) {
  if (!engine_) return ZEL_NOT_INITIALIZED;
  engine_->SetMEDLevel(static_cast<int16_t>(level));
  return 0;
}
ZelStatus cZelSession::SetUserTag(uint32_t tag) {
  if (!engine_) return ZEL_NOT_INITIALIZED;
  engine_->SetUserTag(tag);
  return 0;
}
