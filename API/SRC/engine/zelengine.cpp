/*
 * Turns a bare device into a request and answer link: the constructor stacks the missing protocol
 * layers on it, and calls enter at top_ and run down to the device. Login connects and, when a
 * user is set, exchanges a sign-on. SendRequest passes a record to Dispatch, which encodes and
 * sends it, then to Receive, which matches the answer by op code and invoke ID and has
 * DecodeResult fill the same record. The methods share reader_, which exists only over a complete
 * stack, and signedOn_, which decides whether Logout sends a sign-off.
 */
#include "engine/zelengine.h"

#include <cstring>
#include <new>
#include <optional>

#include "link/zelcallbacks.h"
#include "ops/zeldelivery.h"
#include "ops/zelerroranswer.h"
#include "link/zelframe.h"
#include "ops/zelprofile.h"
#include "ops/zelretrieve.h"
#include "ops/zelstateupdate.h"
#include "ops/zelsubmit.h"
#include "link/zeltrace.h"
#include "link/zeltransport.h"

namespace {

// Overwrites the characters up to the terminator through a volatile pointer, since plain writes to
// memory about to be freed could be optimised away. The pointer is then nulled, so a second call
// does nothing.
void FreeSecret(char*& s) {
  if (s) {
    volatile char* p = s;
    while (*p) *p++ = 0;
  }
  delete[] s;
  s = nullptr;
}

// ZelReplaceString for a secret: the old value is wiped before it is freed.
ZelStatus ReplaceSecret(char*& field, const char* value) {
  // The copy is made before the old value goes, so a failed allocation leaves the field as it was,
  // and value may even point at the field's own text. A null value leaves copy null and so clears
  // the field.
  char* copy = nullptr;
  if (value && !(copy = ZelStrDup(value))) return ZEL_MEMORY_ALLOCATION_FAILED;
  FreeSecret(field);
  field = copy;
  return 0;
}

constexpr uint8_t kOpSignOn = 1;
constexpr uint8_t kOpSignOff = 2;
constexpr int16_t kSignOnTextMax = 150;

}  // namespace

cZelEngineBase::cZelEngineBase(cZelDevice* device)
    : top_(device), sendOnly_(device ? device->IsSendOnly() : false), login_(ZEL_REC_SIGNON), device_(device) {}

// Layers are popped one by one because each was built on a pointer to the one below and must go
// before it; the order in which a vector destroys its elements is not fixed.
cZelEngineBase::~cZelEngineBase() {
  while (!layers_.empty()) layers_.pop_back();
  delete[] user_;
  FreeSecret(password_);
}

ZelStatus cZelEngineBase::Login() { return top_ ? top_->Connect() : ZelStatus{ZEL_NOT_INITIALIZED}; }
ZelStatus cZelEngineBase::Answer() { return top_ ? top_->Answer() : ZelStatus{ZEL_NOT_INITIALIZED}; }
ZelStatus cZelEngineBase::Logout() { return top_ ? top_->Disconnect() : ZelStatus{ZEL_NOT_INITIALIZED}; }
ZelStatus cZelEngineBase::Flush() { return top_ ? top_->Flush() : ZelStatus{ZEL_NOT_INITIALIZED}; }
int32_t cZelEngineBase::Write(const void* data, int32_t length, float seconds, int32_t endOfMessage) {
  return top_ ? top_->Write(data, length, seconds, endOfMessage) : ZEL_NOT_INITIALIZED;
}
int32_t cZelEngineBase::Read(void* buffer, int32_t length, float seconds) {
  return top_ ? top_->Read(buffer, length, seconds) : ZEL_NOT_INITIALIZED;
}
ZelStatus cZelEngineBase::SetUser(const char* user) { return ZelReplaceString(user_, user); }
ZelStatus cZelEngineBase::SetPassword(const char* password) { return ReplaceSecret(password_, password); }

cZelEngine::cZelEngine(cZelDevice* device) : cZelEngineBase(device) {
  if (!device) return;
  auto stack = [this](cZelLayer* layer) {
    if (!layer) {
      ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
      return false;
    }
    layers_.emplace_back(layer);
    top_ = layer;
    return true;
  };
  // The device tells how much of the stack it brings: 1 adds frame, transport and APDU, 2 adds
  // transport and APDU, 3 to 7 add the APDU alone. For other values, or after a failed allocation,
  // reader_ stays null and Login gives ZEL_NOT_INITIALIZED.
  int32_t provided = device->TopLayerProvided();
  if (provided == 1 && !stack(new (std::nothrow) cZelFrame(top_))) return;
  if ((provided == 1 || provided == 2) && !stack(new (std::nothrow) cZelTransport(top_))) return;
  if (provided >= 1 && provided <= 7) {
    auto* apdu = new (std::nothrow) cZelApdu(top_);
    if (!stack(apdu)) return;
    apdu->SetTracking(true);
    reader_.reset(new (std::nothrow) cZelFieldReader(*apdu));
    if (!reader_) ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
  }
}

cZelApdu* cZelEngine::Apdu() const { return reader_ ? &reader_->Apdu() : nullptr; }

void cZelEngine::Reject(uint8_t tag, uint8_t code) {
  signedOn_ = false;
  reader_->SendReject(tag, code);
}

// The zeroed buffer supplies the terminator that strncpy leaves out when it cuts. A 20-character
// name is kept as its first 15 and still reaches the device, though the status is negative; null
// sets an empty name and gives 0.
ZelStatus cZelEngine::SetClientName(const char* name) {
  std::memset(clientName_, 0, sizeof clientName_);
  size_t n = name ? std::strlen(name) : 0;
  if (name) std::strncpy(clientName_, name, sizeof clientName_ - 1);
  for (cZelLayer* l = top_; l; l = l->Lower()) {
    if (l->LayerNumber() == ZEL_LAYER_DEVICE) {
      static_cast<cZelDevice*>(l)->SetClientName(clientName_);
      break;
    }
  }
  return n > sizeof clientName_ - 1 ? ZEL_ILLEGAL_ARGUMENT_VALUE : 0;
}

ZelStatus cZelEngine::Answer() {
  answering_ = true;
  return cZelEngineBase::Answer();
}

ZelStatus cZelEngine::Login() {
  answering_ = false;
  login_.Clear();
  cZelApdu* apdu = Apdu();
  if (!apdu) return ZEL_NOT_INITIALIZED;
  ZelStatus s = top_->Connect();
  if (s < 0) return s;
  // Without a user the login ends with the connection: 0 is returned and no sign-on is sent.
  if (!user_) return 0;

  cZelFieldReader& in = *reader_;
  // Drops a reject left by an earlier answer, which would otherwise undo this sign-on at the
  // Rejected() test below.
  in.ClearRejected();
  cZelApduBuilder b;
  b.StartOp(kOpSignOn);
  b.OpenSeq();
  b.AddString(static_cast<uint8_t>(userTag_), user_);
  b.AddInt(3, 1);
  b.AddInt(4, 1);
  if (password_) b.AddString(5, password_);
  b.OpenContext(11);
  b.AddString(0, platform_);
  b.AddString(1, clientName_);
  b.AddInt(2, medLevel_);
  b.AddInt(3, 22);
  b.Close();
  b.Close();
  ZelNotifyProtocol(ZEL_EV_REQUEST_SENT, ZEL_REC_SIGNON, 0);
  {
    ZelTraceSecret withhold;  // the sign-on carries the security code
    s = b.Send(*apdu);
  }
  if (s < 0) return s;

  s = apdu->BeginApdu();
  if (s < 0) {
    top_->Disconnect();
    return s;
  }
  switch (apdu->GetType()) {
    case ZEL_APDU_RESULT: {
      // Set ahead of the reading, so each failed read below has to put it back to false.
      signedOn_ = true;
      uint32_t len = 0;
      int32_t v = 0;
      if ((s = in.ExpectSeq(false, &len)) < 0 || (s = in.ReadIntField(0, &v, false)) < 0 ||
          (s = in.ReadIntField(1, &v, false)) < 0) {
        signedOn_ = false;
        return s;
      }
      char text[kSignOnTextMax + 1];
      uint16_t tl = 0;
      // Texts 2 and 3 are optional: ZEL_NO_MORE_DATA and ZEL_BAD_FIELD_TYPE are passed over, while
      // other errors end the login.
      for (uint8_t n = 2; n <= 3; ++n) {
        s = in.ReadStringField(n, text, kSignOnTextMax, true, &tl);
        if (s < 0 && s != ZEL_NO_MORE_DATA && s != ZEL_BAD_FIELD_TYPE) {
          signedOn_ = false;
          return s;
        }
      }
      apdu->EndLevel();
      if (in.Rejected()) signedOn_ = false;
      // Answered only once the answer has been read whole.
      login_.Outcome = ZEL_OUTCOME_RESULT;
      login_.FailureSource = ZEL_SOURCE_NONE;
      ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_SIGNON, 0);
      return 0;
    }
    case ZEL_APDU_ERROR:
      login_.Outcome = ZEL_OUTCOME_FAILED;
      login_.FailureSource = ZEL_SOURCE_ANSWER;
      DecodeError(in, login_);
      ZelNotifyProtocol(ZEL_EV_ERROR_RECEIVED, ZEL_REC_SIGNON, login_.ErrorCode);
      signedOn_ = false;
      return ZEL_LOGIN_FAILED;
    default:
      login_.Outcome = ZEL_OUTCOME_NONE;
      login_.FailureSource = ZEL_SOURCE_ANSWER;
      ZelNotifyProgress(ZEL_EV_FAILED, ZEL_LOGIN_FAILED);
      Reject(0x80, 0);
      return ZEL_LOGIN_FAILED;
  }
}

ZelStatus cZelEngine::Logout() {
  if (!top_) return ZEL_NOT_INITIALIZED;
  if (signedOn_) {
    // Cleared before the send, so a repeated Logout goes straight to the disconnect. No answer to
    // the sign-off is read, and a failed send does not stop the disconnect.
    signedOn_ = false;
    if (cZelApdu* apdu = Apdu()) {
      cZelApduBuilder b;
      b.StartOp(kOpSignOff);
      b.AddInt(0, 0);
      ZelNotifyProtocol(ZEL_EV_REQUEST_SENT, ZEL_REC_SIGNOFF, 0);
      b.Send(*apdu);
      ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_SIGNOFF, 0);
    }
  }
  return top_->Disconnect();
}

namespace {

// The operation's Invoke from its record.
ZelStatus Encode(cZelApduBuilder& b, cZelRecord& record) {
  // The casts rely on Type, so a record's Type must match its class. An unlisted type fails here,
  // before anything is sent.
  switch (record.Type) {
    case ZEL_REC_SUBMIT: return EncodeSubmit(b, static_cast<cZelSubmitRecord&>(record));
    case ZEL_REC_RETRIEVE: return EncodeRetrieve(b, static_cast<cZelRetrieveRecord&>(record));
    case ZEL_REC_SETSTATE: return EncodeSetState(b, static_cast<cZelSetStateRecord&>(record));
    case ZEL_REC_STATUS: return EncodeStatus(b, static_cast<cZelStatusRecord&>(record));
    case ZEL_REC_SETPROFILE: return EncodeSetProfile(b, static_cast<cZelSetProfileRecord&>(record));
    case ZEL_REC_GETPROFILE: return EncodeGetProfile(b, static_cast<cZelGetProfileRecord&>(record));
    case ZEL_REC_WAIT: return EncodeWait(b, static_cast<cZelWaitRecord&>(record));
    default: return ZEL_UNKNOWN_REQUEST_TYPE;
  }
}

}  // namespace

ZelStatus cZelEngine::Dispatch(cZelRecord& record) {
  cZelApduBuilder b;
  ZelStatus s = Encode(b, record);
  if (s < 0) return s;
  cZelApdu* apdu = Apdu();
  if (!apdu) return ZEL_NOT_INITIALIZED;
  // Both profile requests may carry the security code, going out or coming back.
  std::optional<ZelTraceSecret> withhold;
  // The optional keeps the withholding alive past this if, through both Send and Receive, until
  // Dispatch returns.
  if (record.Type == ZEL_REC_SETPROFILE || record.Type == ZEL_REC_GETPROFILE) withhold.emplace();
  apdu->SetInvokeId(record.InvokeId);
  ZelNotifyProtocol(ZEL_EV_REQUEST_SENT, static_cast<int>(record.Type), 0);
  s = b.Send(*apdu);
  if (s < 0) return s;
  // No answer is awaited from a send-only device, so 0 means sent and the record's Outcome is left
  // as it was.
  if (sendOnly_) return 0;
  // An error answer that decodes cleanly counts as received: 0 comes back with Outcome
  // ZEL_OUTCOME_FAILED, so callers must look at the record as well as the status.
  return Receive(&record) ? 0 : ZelLastError;
}

ZelStatus cZelEngine::SendRequest(cZelRecord& record) {
  ZelStatus s = Dispatch(record);
  // Marks as local just those failures that nothing else has described, such as an encoding error
  // or a failed send; an outcome set by Receive is kept.
  if (s < 0 && record.Outcome == ZEL_OUTCOME_NONE && record.FailureSource == ZEL_SOURCE_NONE) {
    record.Outcome = ZEL_OUTCOME_FAILED;
    record.FailureSource = ZEL_SOURCE_LOCAL;
  }
  return s;
}

ZelStatus cZelEngine::DecodeResult(cZelRecord& record) {
  cZelFieldReader& in = *reader_;
  // Receive has already matched this op code to the record's, and the casts depend on that check.
  // Set and get profile share one op code, so there record.Type decides.
  switch (in.Apdu().GetOpCode()) {
    case ZEL_REC_SUBMIT: return DecodeSubmitResult(in, static_cast<cZelSubmitRecord&>(record));
    case ZEL_REC_RETRIEVE: return DecodeRetrieveResult(in, static_cast<cZelRetrieveRecord&>(record));
    case ZEL_OP_PROFILE:
      // A set-profile answer is read through a scratch get record and dropped.
      if (record.Type == ZEL_REC_GETPROFILE)
        return DecodeProfileResult(in, static_cast<cZelGetProfileRecord&>(record));
      else {
        cZelGetProfileRecord scratch;
        return DecodeProfileResult(in, scratch);
      }
    case ZEL_REC_SETSTATE: return DecodeSetStateResult(static_cast<cZelSetStateRecord&>(record));
    case ZEL_REC_STATUS: return DecodeStatusResult(in, static_cast<cZelStatusRecord&>(record));
    case ZEL_REC_WAIT: {
      auto& wait = static_cast<cZelWaitRecord&>(record);
      // The answer to a wait is decoded as a retrieve result into Inner, so a wait record without
      // Inner cannot take one.
      return wait.Inner ? DecodeRetrieveResult(in, *wait.Inner) : ZelStatus{ZEL_NOT_INITIALIZED};
    }
    default: return ZEL_UNKNOWN_REQUEST_TYPE;
  }
}

ZelStatus cZelEngine::Discard(ZelStatus code) {
  ZelStatus s = reader_->Apdu().SkipRest();
  if (s == 0) return code;
  signedOn_ = false;
  reader_->Apdu().Disconnect();
  return s;
}

cZelRecord* cZelEngine::Receive(cZelRecord* record) {
  cZelApdu* apdu = Apdu();
  if (!apdu || !record) {
    ZelLastError = ZEL_NOT_INITIALIZED;
    return nullptr;
  }
  cZelFieldReader& in = *reader_;
  in.ClearRejected();
  ZelStatus s = apdu->BeginApdu();
  if (s < 0) {
    ZelLastError = s;
    return nullptr;
  }
  // An answer that is not this record's is read to its end, so that the next one starts clean.
  if (static_cast<uint32_t>(apdu->GetOpCode()) != record->GetOpCode()) {
    ZelLastError = Discard(ZEL_WRONG_RESPONSE_TYPE);
    return nullptr;
  }
  // For a request sent with ID 7, an answer carrying 6 is read off and gives
  // ZEL_INVOKE_ID_MISMATCH; the record's outcome is left for SendRequest to fill in.
  if (apdu->GetInvokeId() != record->InvokeId) {
    ZelLastError = Discard(ZEL_INVOKE_ID_MISMATCH);
    return nullptr;
  }
  switch (apdu->GetType()) {
    case ZEL_APDU_RESULT:
      record->Outcome = ZEL_OUTCOME_RESULT;
      record->FailureSource = ZEL_SOURCE_NONE;
      s = DecodeResult(*record);
      // An answer that was rejected as malformed is never taken, whatever the decoder made of the rest.
      if (in.Rejected()) {
        signedOn_ = false;
        // Without this, a decoder that ended in 0 would let the rejected answer pass the test
        // below.
        if (s == 0) s = ZEL_BAD_FIELD_TYPE;
      }
      ZelLastError = s;
      // "No more data" ends an optional tail; after a Reject it was a required field that was missing.
      if (s == 0 || (s == ZEL_NO_MORE_DATA && !in.Rejected())) return record;
      record->Outcome = ZEL_OUTCOME_FAILED;
      record->FailureSource = ZEL_SOURCE_LOCAL;
      if (!in.Rejected()) ZelLastError = Discard(s);
      return nullptr;
    case ZEL_APDU_ERROR:
      record->Outcome = ZEL_OUTCOME_FAILED;
      record->FailureSource = ZEL_SOURCE_ANSWER;
      s = DecodeError(in, *record);
      if (in.Rejected()) signedOn_ = false;
      ZelNotifyProtocol(ZEL_EV_ERROR_RECEIVED, static_cast<int>(record->GetOpCode()), record->ErrorCode);
      if (s == 0) return record;
      ZelLastError = in.Rejected() ? s : Discard(s);
      return nullptr;
    default:
      // The service's own Invoke, or a Reject, in place of the answer: the request failed.
      s = Discard(ZEL_WRONG_RESPONSE_TYPE);
      ZelNotifyProgress(ZEL_EV_FAILED, ZEL_CANNOT_ACCESS_DEVICE);
      record->Outcome = ZEL_OUTCOME_FAILED;
      // The type is asked for after Discard, so it has to survive the skipping and a possible
      // disconnect.
      record->FailureSource = apdu->GetType() == ZEL_APDU_INVOKE ? ZEL_SOURCE_PEER_OPERATION : ZEL_SOURCE_ANSWER;
      ZelLastError = s;
      return nullptr;
  }
}
