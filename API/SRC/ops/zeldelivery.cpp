/*
 * Keeps the delivery history of a sent message as a tree: a record holds recipients, a recipient
 * holds events, and an event may hold a reply. EncodeStatus writes the query from the record's own
 * fields, and DecodeStatusResult rebuilds the tree from the answer through AddRecipient, AddEvent
 * and AddEventWithReply. These clone the addresses and replies they are given, so the caller keeps
 * its own. The getters use bounds-checked lookups and return a neutral value for a missing entry.
 */
#include "ops/zeldelivery.h"

#include <new>

#include "codec/zelapdu.h"
#include "link/zelcallbacks.h"
#include "codec/zelfieldreader.h"
#include "ops/zelretrieve.h"

cZelStatusEvent::cZelStatusEvent(const cZelStatusEvent& other)
    : cZelObject(other), Type(other.Type), Time(other.Time), Reply(ZelCloneOrNull(other.Reply)) {}

cZelStatusEvent* cZelStatusEvent::Clone() const {
  return ZelCopyOf(*this);
}

cZelStatusRecipient::cZelStatusRecipient(const cZelStatusRecipient& other)
    : cZelObject(other), Address(ZelCloneOrNull(other.Address)), Events(other.Events) {}

cZelStatusRecipient* cZelStatusRecipient::Clone() const {
  return ZelCopyOf(*this);
}

cZelStatusRecord::cZelStatusRecord(const cZelStatusRecord& other)
    : cZelRecord(other),
      MsgNumber(other.MsgNumber),
      Recipient(ZelStrDup(other.Recipient)),
      Bits2(other.Bits2),
      Recipients(other.Recipients) {}

void cZelStatusRecord::Assign(const cZelStatusRecord& other) {
  // Needed because the old string is deleted before the other one is copied.
  if (this == &other) return;
  delete[] Recipient;
  cZelRecord::Assign(other);
  MsgNumber = other.MsgNumber;
  Recipient = ZelStrDup(other.Recipient);
  Bits2 = other.Bits2;
  Recipients.Assign(other.Recipients);
}

cZelStatusRecord* cZelStatusRecord::Clone() const {
  return ZelCopyOf(*this);
}

ZelStatus cZelStatusRecord::SetRecipient(const char* pin) {
  char* copy = nullptr;
  // The copy is made before the old string is released, so a failed allocation changes nothing and
  // pin may point into the current string. A null pin clears the field.
  if (pin && !(copy = ZelStrDup(pin))) return ZEL_MEMORY_ALLOCATION_FAILED;
  delete[] Recipient;
  Recipient = copy;
  return 0;
}

ZelStatus cZelStatusRecord::AddRecipient(const cZelAddress& address) {
  auto* r = new (std::nothrow) cZelStatusRecipient;
  if (!r || !(r->Address = address.Clone())) {
    delete r;
    return ZEL_MEMORY_ALLOCATION_FAILED;
  }
  ZelStatus s = Recipients.Add(r);
  // The array did not take r, so it is deleted here, and its destructor frees the cloned address.
  if (s < 0) delete r;
  return s;
}

cZelStatusRecipient* cZelStatusRecord::RecipientAt(int16_t r) const {
  if (r < 0 || r >= Recipients.GetCount()) return nullptr;
  return static_cast<cZelStatusRecipient*>(Recipients.GetAt(r));
}

cZelStatusEvent* cZelStatusRecord::EventAt(int16_t r, int16_t e) const {
  cZelStatusRecipient* rec = RecipientAt(r);
  if (!rec || e < 0 || e >= rec->Events.GetCount()) return nullptr;
  return static_cast<cZelStatusEvent*>(rec->Events.GetAt(e));
}

ZelStatus cZelStatusRecord::AddEvent(int16_t recipient, int32_t type, uint32_t time) {
  // GetAt is called directly because a null result is reported through ZelLastError, which
  // RecipientAt does not set for an index out of range.
  cZelStatusRecipient* rec = static_cast<cZelStatusRecipient*>(Recipients.GetAt(recipient));
  if (!rec) return ZelLastError;
  auto* ev = new (std::nothrow) cZelStatusEvent(type, time);
  if (!ev) return ZEL_MEMORY_ALLOCATION_FAILED;
  ZelStatus s = rec->Events.Add(ev);
  if (s < 0) delete ev;
  return s;
}

ZelStatus cZelStatusRecord::AddEventWithReply(int16_t recipient, int32_t type, uint32_t time,
                                              const cZelMessageEx& reply) {
  ZelStatus s = AddEvent(recipient, type, time);
  if (s < 0) return s;
  cZelStatusRecipient* rec = RecipientAt(recipient);
  // The event just added is the last one. If the reply cannot be cloned, the event stays without
  // it and the error is returned.
  auto* ev = static_cast<cZelStatusEvent*>(rec->Events.GetAt(static_cast<int16_t>(rec->Events.GetCount() - 1)));
  ev->Reply = reply.Clone();
  return ev->Reply ? 0 : ZelLastError;
}

cZelAddress* cZelStatusRecord::GetRecipientAddress(int16_t r) const {
  cZelStatusRecipient* rec = RecipientAt(r);
  return rec ? rec->Address : nullptr;
}
int16_t cZelStatusRecord::GetEventCount(int16_t r) const {
  cZelStatusRecipient* rec = RecipientAt(r);
  return rec ? rec->Events.GetCount() : 0;
}
uint32_t cZelStatusRecord::GetEventTime(int16_t r, int16_t e) const {
  cZelStatusEvent* ev = EventAt(r, e);
  return ev ? ev->Time : 0;
}
// A result of -1 means either no such event or an event whose type is unset.
int32_t cZelStatusRecord::GetEventType(int16_t r, int16_t e) const {
  cZelStatusEvent* ev = EventAt(r, e);
  return ev ? ev->Type : -1;
}
cZelMessageEx* cZelStatusRecord::GetEventReply(int16_t r, int16_t e) const {
  cZelStatusEvent* ev = EventAt(r, e);
  return ev ? ev->Reply : nullptr;
}

ZelStatus EncodeStatus(cZelApduBuilder& b, cZelStatusRecord& r) {
  // Checked before StartOp, so a refused record leaves the builder untouched.
  if (r.MsgNumber == 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  b.StartOp(ZEL_REC_STATUS);
  b.OpenSeq();
  b.AddInt(0, r.MsgNumber);
  if (r.Recipient) b.AddString(1, r.Recipient);
  if (r.Bits2 != 0xFFFFFFFFu) b.AddBits(2, r.Bits2);
  b.Close();
  return 0;
}

// Reads SEQ { SEQ { recipients } }. A recipient is SEQ { [0] address, SEQ { events } } and an
// event is SEQ { [0] type, [2] time, optional message }. Each level entered needs its EndLevel
// before the next sibling can be read.
ZelStatus DecodeStatusResult(cZelFieldReader& in, cZelStatusRecord& r) {
  cZelApdu& apdu = in.Apdu();
  uint32_t len = 0;
  ZelStatus s = in.ExpectSeq(false, &len);
  if (s < 0) return s;
  r.ClearRecipients();
  if ((s = in.ExpectSeq(false, &len)) < 0) return s;
  // ri equals the index of the recipient added in the same pass, because the list was cleared
  // above and each pass adds one.
  for (int16_t ri = 0;; ++ri) {
    s = in.ExpectSeq(true, &len);
    if (s == ZEL_NO_MORE_DATA || s == ZEL_BAD_FIELD_TYPE) break;
    if (s < 0) return s;
    if ((s = in.ExpectConstructed(0, &len, false)) < 0) return s;
    cZelAddress* a = DecodeAddress(in);
    if (!a) return ZelLastError;
    s = r.AddRecipient(*a);
    delete a;
    if (s < 0) return s;
    apdu.EndLevel();
    s = in.ExpectSeq(true, &len);
    // This recipient has no events, so only its own level is left to close.
    if (s == ZEL_NO_MORE_DATA) {
      apdu.EndLevel();
      continue;
    }
    if (s == ZEL_BAD_FIELD_TYPE) {
      apdu.EndLevel();  // another field where the events may stand: the answer is complete
      break;
    }
    if (s < 0) return s;
    for (;;) {
      s = in.ExpectSeq(true, &len);
      if (s == ZEL_NO_MORE_DATA || s == ZEL_BAD_FIELD_TYPE) break;
      if (s < 0) return s;
      int32_t type = 0;
      uint32_t time = 0;
      if ((s = in.ReadIntField(0, &type, false)) < 0) return s;
      if ((s = in.ReadUIntField(2, &time, false)) < 0) return s;
      // A null reply with ZEL_NO_MORE_DATA means the event ended after its time; any other status
      // is a failure.
      cZelMessageEx* reply = DecodeMessage(in);
      if (reply) {
        s = r.AddEventWithReply(ri, type, time, *reply);
        delete reply;
      } else if (ZelLastError == ZEL_NO_MORE_DATA) {
        s = r.AddEvent(ri, type, time);
      } else {
        return ZelLastError;
      }
      if (s < 0) return s;
      apdu.EndLevel();
    }
    apdu.EndLevel();  // events
    apdu.EndLevel();  // recipient
  }
  apdu.EndLevel();
  apdu.EndLevel();
  ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_STATUS, 0);
  return 0;
}
