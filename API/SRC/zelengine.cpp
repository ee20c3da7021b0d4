/*
 * Runs the client's side of a session over a stack of protocol layers that is built on top of a
 * device. Login connects and signs on, requests are encoded by record type and sent, and Receive
 * matches the answer to its record before a decoder reads the fields. The field readers share one
 * rule: an absent optional field is reported to the caller, while a malformed or missing required
 * one makes SendReject end the connection. That leaves rejected_ set, which Receive checks so that
 * a half-read answer is not taken for a good one. Failures come back as negative statuses, with
 * ZelLastError used where a function returns a pointer or nothing.
 */
#include "zelengine.h"

#include <cstring>
#include <new>

#include "zelcallbacks.h"
#include "zeldelivery.h"
#include "zelframe.h"
#include "zelprofile.h"
#include "zelretrieve.h"
#include "zelstateupdate.h"
#include "zelsubmit.h"
#include "zeltrace.h"
#include "zeltransport.h"

namespace {

// The wipe goes through a volatile pointer because plain writes just before delete[] could be
// optimized away. It stops at the terminator, and a null pointer is accepted.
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
  // The copy is made first, so when memory runs out the old secret stays in place. A null value
  // just clears the field.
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

// Layers go from the top down, so that none outlives the one it rests on. The device is not in
// layers_ and is not freed here.
cZelEngineBase::~cZelEngineBase() {
  while (!layers_.empty()) layers_.pop_back();
  delete[] user_;
  FreeSecret(password_);
}

// top_ is null when the engine was made without a device; this call and the ones below then report
// that instead of reaching for a layer.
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
      // A constructor has no result, so the failure is left in ZelLastError, and the layers
      // stacked so far stay.
      ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
      return false;
    }
    layers_.emplace_back(layer);
    top_ = layer;
    return true;
  };
  // The device tells how much of the stack it brings itself. 1 adds frame, transport and APDU
  // layers, 2 adds the last two, 3 to 7 only the APDU layer, and other values add nothing.
  int32_t provided = device->TopLayerProvided();
  if (provided == 1 && !stack(new (std::nothrow) cZelFrame(top_))) return;
  if ((provided == 1 || provided == 2) && !stack(new (std::nothrow) cZelTransport(top_))) return;
  if (provided >= 1 && provided <= 7) {
    auto* apdu = new (std::nothrow) cZelApdu(top_);
    if (!stack(apdu)) return;
    apdu->SetTracking(true);
  }
}

// The cast is valid only because the layer number is checked first. Callers have to expect null
// when the stack has no APDU layer on top.
cZelApdu* cZelEngine::Apdu() const {
  return top_ && top_->LayerNumber() == ZEL_LAYER_APDU ? static_cast<cZelApdu*>(top_) : nullptr;
}

ZelStatus cZelEngine::SetClientName(const char* name) {
  std::memset(clientName_, 0, sizeof clientName_);
  size_t n = name ? std::strlen(name) : 0;
  // Copies at most one byte less than the buffer, so the zero set above stays as terminator. A
  // longer name is cut and still passed to the device, and the return value reports it.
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
  // Without a user the connection alone is the login: nothing is sent, and signedOn_ is not set.
  if (!user_) return 0;

  rejected_ = false;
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
  // The two closes end the inner context 11 first and then the outer sequence; every field has to
  // be added before its own level is closed.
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
    // A send that fails returns with the connection as it is, but once the request is out and no
    // answer can be read, the line is dropped.
    top_->Disconnect();
    return s;
  }
  switch (apdu->GetType()) {
    case ZEL_APDU_RESULT: {
      // Set early and taken back on each failing path below, so that it stays true only when the
      // answer was read whole.
      signedOn_ = true;
      uint32_t len = 0;
      int32_t v = 0;
      // The sequence and both integers are required, but their values are not kept: v is simply
      // overwritten.
      if ((s = ExpectSeq(false, &len)) < 0 || (s = ReadIntField(0, &v, false)) < 0 ||
          (s = ReadIntField(1, &v, false)) < 0) {
        signedOn_ = false;
        return s;
      }
      char text[kSignOnTextMax + 1];
      uint16_t tl = 0;
      // Texts 2 and 3 are optional. If field 3 comes while 2 is asked for, the mismatch puts its
      // header back and the next round reads it. A text of more than 150 bytes still fails the
      // login.
      for (uint8_t n = 2; n <= 3; ++n) {
        s = ReadStringField(n, text, kSignOnTextMax, true, &tl);
        if (s < 0 && s != ZEL_NO_MORE_DATA && s != ZEL_BAD_FIELD_TYPE) {
          signedOn_ = false;
          return s;
        }
      }
      apdu->EndLevel();
      // Answered only once the answer has been read whole.
      login_.Outcome = ZEL_OUTCOME_RESULT;
      login_.FailureSource = ZEL_SOURCE_NONE;
      ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_SIGNON, 0);
      return 0;
    }
    case ZEL_APDU_ERROR:
      login_.Outcome = ZEL_OUTCOME_FAILED;
      login_.FailureSource = ZEL_SOURCE_ANSWER;
      // Has to come before the notification, which passes on the ErrorCode that is filled in here.
      DecodeError(login_);
      ZelNotifyProtocol(ZEL_EV_ERROR_RECEIVED, ZEL_REC_SIGNON, login_.ErrorCode);
      signedOn_ = false;
      return ZEL_LOGIN_FAILED;
    // Neither a result nor an error: the peer is out of step, so the answer is rejected and the
    // connection closed.
    default:
      login_.Outcome = ZEL_OUTCOME_NONE;
      login_.FailureSource = ZEL_SOURCE_ANSWER;
      ZelNotifyProgress(ZEL_EV_FAILED, ZEL_LOGIN_FAILED);
      SendReject(0x80, 0);
      return ZEL_LOGIN_FAILED;
  }
}

ZelStatus cZelEngine::Logout() {
  if (!top_) return ZEL_NOT_INITIALIZED;
  if (signedOn_) {
    // Cleared before sending, so a repeated Logout does not sign off twice.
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
  // Reached whatever the sign-off's send returned; no answer to it is waited for.
  return top_->Disconnect();
}

// Ends the session: signedOn_ is cleared so that Logout sends no sign-off afterwards, and the
// reject is written before the disconnect. rejected_ is set even when there is no APDU layer to
// write to.
void cZelEngine::SendReject(uint8_t tag, uint8_t code) {
  rejected_ = true;
  signedOn_ = false;
  cZelApdu* apdu = Apdu();
  if (!apdu) return;
  apdu->Flush();
  apdu->WriteReject(tag, code);
  apdu->Disconnect();
}

ZelStatus cZelEngine::ReadHeader(uint16_t* tag, uint32_t* length, bool optional) {
  cZelApdu* apdu = Apdu();
  if (!apdu) return ZEL_NOT_INITIALIZED;
  ZelStatus s = apdu->ReadFieldHeader(tag, length);
  // Running out of data is a normal end for an optional field. Any other failure is rejected,
  // optional or not.
  if (s < 0 && !(optional && s == ZEL_NO_MORE_DATA)) SendReject(0x80, 2);
  return s;
}

namespace {

// A mismatched optional field has its header put back, so the next reader sees the same field
// again; this is how a run of optional fields is matched in order. A required one ends the
// session. Both cases return the same status.
ZelStatus Mismatch(cZelEngine& e, bool optional) {
  if (optional)
    e.Apdu()->UnreadField();
  else
    e.SendReject(0x80, 2);
  return ZEL_BAD_FIELD_TYPE;
}

}  // namespace

ZelStatus cZelEngine::ExpectPrimitive(uint8_t n, uint32_t* length, bool optional) {
  uint16_t tag = 0;
  ZelStatus s = ReadHeader(&tag, length, optional);
  if (s < 0) return s;
  return tag == (ZEL_TAG_CONTEXT | n) ? 0 : Mismatch(*this, optional);
}

ZelStatus cZelEngine::ExpectConstructed(uint8_t n, uint32_t* length, bool optional) {
  uint16_t tag = 0;
  ZelStatus s = ReadHeader(&tag, length, optional);
  if (s < 0) return s;
  return tag == (ZEL_TAG_CONTEXT_SEQ | n) ? 0 : Mismatch(*this, optional);
}

ZelStatus cZelEngine::ExpectSeq(bool optional, uint32_t* length) {
  uint16_t tag = 0;
  ZelStatus s = ReadHeader(&tag, length, optional);
  if (s < 0) return s;
  return tag == ZEL_TAG_SEQ ? 0 : Mismatch(*this, optional);
}

// Accepts a constructed field of any number and leaves its tag with the caller, who has to tell
// from it which field came.
ZelStatus cZelEngine::ExpectAnyConstructed(uint16_t* tag, bool optional) {
  uint32_t length = 0;
  ZelStatus s = ReadHeader(tag, &length, optional);
  if (s < 0) return s;
  if (*tag & ZEL_TAG_CONSTRUCTED) return 0;
  if (!optional) SendReject(0x80, 2);
  return ZEL_BAD_FIELD_TYPE;
}

namespace {

// A primitive field of at most maxLength bytes holding a number.
template <typename T>
ZelStatus ReadNumber(cZelEngine& e, uint8_t n, T* value, bool optional, uint32_t maxLength,
                     ZelStatus (cZelApdu::*read)(T*, int32_t)) {
  uint32_t length = 0;
  ZelStatus s = e.ExpectPrimitive(n, &length, optional);
  if (s < 0) return s;
  // The length is checked before the read. Being optional excuses only absence: a field that is
  // present but too long or unreadable is rejected all the same.
  s = length > maxLength ? ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE} : (e.Apdu()->*read)(value, static_cast<int32_t>(length));
  if (s < 0) e.SendReject(0x80, 2);
  return s;
}

// A primitive field of at most capacity bytes copied into buffer.
template <typename T>
ZelStatus ReadOctets(cZelEngine& e, uint8_t n, T* buffer, int16_t capacity, bool optional, uint16_t* length,
                     ZelStatus (cZelApdu::*read)(T*, int32_t)) {
  uint32_t len = 0;
  ZelStatus s = e.ExpectPrimitive(n, &len, optional);
  if (s < 0) return s;
  // A negative capacity is caught first, because the cast would turn it into a huge limit.
  if (capacity < 0 || len > static_cast<uint32_t>(capacity)) {
    e.SendReject(0x80, 2);
    return ZEL_READING_FIELD_LENGTH;
  }
  s = (e.Apdu()->*read)(buffer, static_cast<int32_t>(len));
  if (s < 0) {
    e.SendReject(0x80, 2);
    return s;
  }
  // Written only on success. The value fits 16 bits because capacity, an int16_t, has already
  // bounded it.
  if (length) *length = static_cast<uint16_t>(len);
  return 0;
}

}  // namespace

ZelStatus cZelEngine::ReadIntField(uint8_t n, int32_t* value, bool optional) {
  return ReadNumber(*this, n, value, optional, 4, &cZelApdu::ReadInt);
}

ZelStatus cZelEngine::ReadUIntField(uint8_t n, uint32_t* value, bool optional) {
  return ReadNumber(*this, n, value, optional, 4, &cZelApdu::ReadUInt);
}

ZelStatus cZelEngine::ReadBitsField(uint8_t n, uint32_t* value, bool optional) {
  // Bit fields may take 5 bytes, one more than the integers above.
  return ReadNumber(*this, n, value, optional, 5, &cZelApdu::ReadBits);
}

ZelStatus cZelEngine::ReadBinaryField(uint8_t n, void* buffer, int16_t capacity, bool optional, uint16_t* length) {
  return ReadOctets(*this, n, buffer, capacity, optional, length, &cZelApdu::ReadBytes);
}

ZelStatus cZelEngine::ReadStringField(uint8_t n, char* buffer, int16_t capacity, bool optional, uint16_t* length) {
  return ReadOctets(*this, n, buffer, capacity, optional, length, &cZelApdu::ReadString);
}

// Reads an error body in either of two forms: a bare integer, which is the code, or a sequence of
// code, optional detail and up to two typed parameters.
ZelStatus cZelEngine::DecodeError(cZelRecord& record) {
  // Preset so that a body too short or odd to hold a code still leaves a nonzero one.
  record.ErrorCode = 1;
  record.ErrorDetail = 0;
  cZelApdu* apdu = Apdu();
  if (!apdu) return ZEL_NOT_INITIALIZED;
  uint16_t tag = 0;
  uint32_t length = 0;
  // Read as optional, so that an error with an empty body is reported to the caller without a
  // reject.
  ZelStatus s = ReadHeader(&tag, &length, true);
  if (s < 0) return s;
  if (tag == ZEL_TAG_INTEGER) {
    if (length > 4) {
      SendReject(0x80, 2);
      return ZEL_ILLEGAL_ARGUMENT_VALUE;
    }
    return apdu->ReadInt(&record.ErrorCode, static_cast<int32_t>(length));
  }
  if (tag != ZEL_TAG_SEQ) return ZEL_BAD_FIELD_TYPE;
  if ((s = ReadIntField(0, &record.ErrorCode, false)) < 0) return s;
  s = ReadIntField(1, &record.ErrorDetail, true);
  if (s == ZEL_NO_MORE_DATA) {
    apdu->EndLevel();
    return 0;
  }
  // The field was no detail and its header was put back, so the loop below reads it as the first
  // parameter.
  if (s == ZEL_BAD_FIELD_TYPE)
    record.ErrorDetail = 0;
  else if (s < 0)
    return s;

  ZelStatus second = 0;
  for (int i = 0; i < 2; ++i) {
    s = ReadHeader(&tag, &length, true);
    if (s < 0) {
      apdu->EndLevel();
      // Running out of data is the normal end. If it comes before any parameter or after the
      // first, second is still 0 and the call succeeds.
      return s == ZEL_NO_MORE_DATA ? second : s;
    }
    uint32_t kind = 0;
    // A tag outside 10 to 14 leaves kind at 0, which both branches below treat as unreadable.
    switch (tag) {
      case ZEL_TAG_CONTEXT | 10: kind = ZEL_VALUE_INT; break;
      case ZEL_TAG_CONTEXT | 11: kind = ZEL_VALUE_TEXT; break;
      case ZEL_TAG_CONTEXT | 12: kind = ZEL_VALUE_BOOL; break;
      case ZEL_TAG_CONTEXT | 13: kind = ZEL_VALUE_BITS; break;
      case ZEL_TAG_CONTEXT | 14: kind = ZEL_VALUE_BINARY; break;
      default: break;
    }
    cZelValue& param = i == 0 ? record.ErrorParam1 : record.ErrorParam2;
    cZelValue::Free(param);
    if (i == 0) {
      // A first parameter of another kind, or one that cannot be read, stays empty.
      if (!kind || cZelValue::ReadFrom(param, *apdu, kind, length) < 0) {
        cZelValue::Free(param);
        SkipValue(tag, length);
      }
    } else {
      // Unlike the first parameter's, a failure here becomes the result of the whole call, and the
      // value is emptied.
      second = kind ? cZelValue::ReadFrom(param, *apdu, kind, length) : ZelStatus{ZEL_BAD_FIELD_TYPE};
      if (second < 0) cZelValue::Free(param);
    }
  }
  apdu->EndLevel();
  return second;
}

void cZelEngine::SkipValue(uint16_t tag, uint32_t length) {
  cZelApdu* apdu = Apdu();
  if (!apdu) return;
  // Reading the header of a constructed field opened a level, so leaving that level skips all its
  // content.
  if (tag & ZEL_TAG_CONSTRUCTED) {
    apdu->EndLevel();
    return;
  }
  uint8_t scrap[256];
  // Never reads past the end of the APDU, even if the field claims more. 600 bytes go in reads of
  // 256, 256 and 88 when each read is filled.
  for (uint32_t left = length < static_cast<uint32_t>(apdu->GetLeft()) ? length : static_cast<uint32_t>(apdu->GetLeft());
       left > 0;) {
    int32_t want = left < sizeof scrap ? static_cast<int32_t>(left) : static_cast<int32_t>(sizeof scrap);
    int32_t got = apdu->Read(scrap, want, 1.0f);
    // A read that brings nothing ends the loop, which would otherwise run forever with left
    // unchanged.
    if (got <= 0) break;
    left -= static_cast<uint32_t>(got);
  }
}

void cZelEngine::DiscardRest() {
  cZelApdu* apdu = Apdu();
  uint8_t scrap[256];
  // What is left is asked anew on each round, so short reads need no count of their own. Without
  // an APDU layer the loop does not run.
  while (apdu && apdu->GetLeft() > 0) {
    int32_t want = apdu->GetLeft() < static_cast<int32_t>(sizeof scrap) ? apdu->GetLeft() : static_cast<int32_t>(sizeof scrap);
    if (apdu->Read(scrap, want, 1.0f) <= 0) break;
  }
}

ZelStatus cZelEngine::RequestExchange(cZelApduBuilder& builder, cZelRecord& record) {
  cZelApdu* apdu = Apdu();
  if (!apdu) return ZEL_NOT_INITIALIZED;
  // Set before sending, because Receive accepts only an answer that carries the same number.
  apdu->SetInvokeId(record.InvokeId);
  ZelNotifyProtocol(ZEL_EV_REQUEST_SENT, static_cast<int>(record.Type), 0);
  ZelStatus s = builder.Send(*apdu);
  if (s < 0) return s;
  // No answer will come on a send-only device, so success here means only that the request was
  // sent, and Outcome is left as it was.
  if (sendOnly_) return 0;
  // 0 means that an answer was read, not that the request was granted: a fully decoded error
  // answer also gives 0, and the record's Outcome tells them apart.
  return Receive(&record) ? 0 : ZelLastError;
}

// Type decides the cast, so it has to agree with the record's real class.
ZelStatus cZelEngine::Dispatch(cZelRecord& record) {
  switch (record.Type) {
    case ZEL_REC_SUBMIT: return EncodeSubmit(*this, static_cast<cZelSubmitRecord&>(record));
    case ZEL_REC_RETRIEVE: return EncodeRetrieve(*this, static_cast<cZelRetrieveRecord&>(record));
    case ZEL_REC_SETSTATE: return EncodeSetState(*this, static_cast<cZelSetStateRecord&>(record));
    case ZEL_REC_STATUS: return EncodeStatus(*this, static_cast<cZelStatusRecord&>(record));
    case ZEL_REC_SETPROFILE: return EncodeSetProfile(*this, static_cast<cZelSetProfileRecord&>(record));
    case ZEL_REC_GETPROFILE: return EncodeGetProfile(*this, static_cast<cZelGetProfileRecord&>(record));
    case ZEL_REC_WAIT: return EncodeWait(*this, static_cast<cZelWaitRecord&>(record));
    default: return ZEL_UNKNOWN_REQUEST_TYPE;
  }
}

ZelStatus cZelEngine::SendRequest(cZelRecord& record) {
  ZelStatus s = Dispatch(record);
  // Fills in a local failure only where nothing was recorded yet, so that a source set by Receive,
  // such as the peer's answer, is kept.
  if (s < 0 && record.Outcome == ZEL_OUTCOME_NONE && record.FailureSource == ZEL_SOURCE_NONE) {
    record.Outcome = ZEL_OUTCOME_FAILED;
    record.FailureSource = ZEL_SOURCE_LOCAL;
  }
  return s;
}

ZelStatus cZelEngine::DecodeResult(cZelRecord& record) {
  // Chosen by the answer's operation code. The casts hold because Receive has already compared
  // that code with the record's own, and it has also made sure that Apdu() is not null.
  switch (Apdu()->GetOpCode()) {
    case ZEL_REC_SUBMIT: return DecodeSubmitResult(*this, static_cast<cZelSubmitRecord&>(record));
    case ZEL_REC_RETRIEVE: return DecodeRetrieveResult(*this, static_cast<cZelRetrieveRecord&>(record));
    case ZEL_OP_PROFILE:
      // A set-profile answer is read through a scratch get record and dropped.
      if (record.Type == ZEL_REC_GETPROFILE)
        return DecodeProfileResult(*this, static_cast<cZelGetProfileRecord&>(record));
      else {
        cZelGetProfileRecord scratch;
        return DecodeProfileResult(*this, scratch);
      }
    case ZEL_REC_SETSTATE: return DecodeSetStateResult(static_cast<cZelSetStateRecord&>(record));
    case ZEL_REC_STATUS: return DecodeStatusResult(*this, static_cast<cZelStatusRecord&>(record));
    case ZEL_REC_WAIT: {
      // The answer to a wait is decoded into the retrieve record it carries, so Inner has to be
      // set before the request is sent.
      auto& wait = static_cast<cZelWaitRecord&>(record);
      return wait.Inner ? DecodeRetrieveResult(*this, *wait.Inner) : ZelStatus{ZEL_NOT_INITIALIZED};
    }
    default: return ZEL_UNKNOWN_REQUEST_TYPE;
  }
}

cZelRecord* cZelEngine::Receive(cZelRecord* record) {
  cZelApdu* apdu = Apdu();
  if (!apdu || !record) {
    ZelLastError = ZEL_NOT_INITIALIZED;
    return nullptr;
  }
  // Only a reject raised while reading this answer may count against it.
  rejected_ = false;
  ZelStatus s = apdu->BeginApdu();
  if (s < 0) {
    ZelLastError = s;
    return nullptr;
  }
  // An answer that is not this record's is read to its end, so that the next one starts clean.
  if (static_cast<uint32_t>(apdu->GetOpCode()) != record->GetOpCode()) {
    DiscardRest();
    ZelLastError = ZEL_WRONG_RESPONSE_TYPE;
    return nullptr;
  }
  // The operation fits but the number does not, as with a late answer to an earlier request of the
  // same kind. The record's outcome is not touched here; SendRequest marks it as a local failure
  // if it is still unset.
  if (apdu->GetInvokeId() != record->InvokeId) {
    DiscardRest();
    ZelLastError = ZEL_INVOKE_ID_MISMATCH;
    return nullptr;
  }
  switch (apdu->GetType()) {
    case ZEL_APDU_RESULT:
      record->Outcome = ZEL_OUTCOME_RESULT;
      record->FailureSource = ZEL_SOURCE_NONE;
      s = DecodeResult(*record);
      // An answer that was rejected as malformed is never taken, whatever the decoder made of the rest.
      if (rejected_ && s == 0) s = ZEL_BAD_FIELD_TYPE;
      ZelLastError = s;
      // "No more data" ends an optional tail; after a Reject it was a required field that was missing.
      if (s == 0 || (s == ZEL_NO_MORE_DATA && !rejected_)) return record;
      // Outcome was set to a result before decoding and has to be turned back, or the caller would
      // trust fields that were only partly read.
      record->Outcome = ZEL_OUTCOME_FAILED;
      record->FailureSource = ZEL_SOURCE_LOCAL;
      return nullptr;
    case ZEL_APDU_ERROR:
      record->Outcome = ZEL_OUTCOME_FAILED;
      record->FailureSource = ZEL_SOURCE_ANSWER;
      s = DecodeError(*record);
      ZelNotifyProtocol(ZEL_EV_ERROR_RECEIVED, static_cast<int>(record->GetOpCode()), record->ErrorCode);
      // A well-formed error is still an answer, so the record is returned, with Outcome telling
      // that the request failed.
      if (s == 0) return record;
      ZelLastError = s;
      return nullptr;
    default:
      // The service's own Invoke, or a Reject, in place of the answer: the request failed.
      DiscardRest();
      ZelNotifyProgress(ZEL_EV_FAILED, ZEL_CANNOT_ACCESS_DEVICE);
      record->Outcome = ZEL_OUTCOME_FAILED;
      // Tells the two cases apart for the caller: an operation started by the peer, or a refusal
      // of the request.
      record->FailureSource = apdu->GetType() == ZEL_APDU_INVOKE ? ZEL_SOURCE_PEER_OPERATION : ZEL_SOURCE_ANSWER;
      ZelLastError = ZEL_WRONG_RESPONSE_TYPE;
      return nullptr;
  }
}
