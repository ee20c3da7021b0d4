/*
 * Turns a submit record into an encoded request and reads the answer back into a record of the
 * same type. EncodeSubmit writes the message fields through EncodeMessage and then the bodies;
 * DecodeSubmitResult takes the confirmation number, the time and, through DecodeSubmitResults, one
 * entry per address. The record owns a clone of its message and deletes it in its destructor.
 * Levels nest strictly, so a level has to be closed before the next field beside it is written or
 * read.
 */
#include "ops/zelsubmit.h"

#include <new>

#include "codec/zelapdu.h"
#include "link/zelcallbacks.h"
#include "codec/zelfieldreader.h"

cZelSubmitResult* cZelSubmitResult::Clone() const {
  return ZelCopyOf(*this);
}

cZelSubmitRecord::cZelSubmitRecord(const cZelMessageEx& message) : cZelRecord(ZEL_REC_SUBMIT), Message(message.Clone()) {}

// Clones the message so that both records can delete their own; Results is left to its default
// initializer and starts empty.
cZelSubmitRecord::cZelSubmitRecord(const cZelSubmitRecord& other)
    : cZelRecord(other),
      Message(ZelCloneOrNull(other.Message)),
      SubmitTime(other.SubmitTime),
      ConfirmationNumber(other.ConfirmationNumber) {}

cZelSubmitRecord::~cZelSubmitRecord() { delete Message; }

cZelSubmitRecord* cZelSubmitRecord::Clone() const {
  return ZelCopyOf(*this);
}

namespace {

// An empty list writes nothing at all rather than an empty context.
void ContextList(cZelApduBuilder& b, uint8_t n, const cZelObjArray& list) {
  if (list.GetCount() == 0) return;
  b.OpenContext(n);
  EncodeAddressList(b, list);
  b.Close();
}

}  // namespace

// Fields at their default value are left out, and the outer tags go out in ascending order. The
// recipient sequence is opened even when the list is empty.
ZelStatus EncodeMessage(cZelApduBuilder& b, const cZelMessage& m) {
  b.OpenSeq();
  EncodeAddressList(b, m.Recipients);
  b.Close();
  ContextList(b, 10, m.AddressList10);
  ContextList(b, 11, m.AddressList11);
  if (m.SenderId && *m.SenderId) b.AddString(12, m.SenderId);
  ContextList(b, 13, m.ReplyAddresses);
  if (m.ReplyMsgId) b.AddString(14, m.ReplyMsgId);
  ContextList(b, 15, m.AddressList15);
  ContextList(b, 16, m.AddressList16);
  if (m.Flag17) b.AddInt(17, 1);
  if (m.Value18) b.AddUInt(18, m.Value18);
  // Worked out first because it decides both whether context 20 is opened and whether context 12
  // goes inside it. With Value20 = 5 and the other fields of the group at their defaults, the
  // result is 20 { 12 { 10: 5 } }.
  bool group12 = m.Value20 != 0 || m.AddressList20.GetCount() > 0;
  if (m.Priority != 1 || m.DeliverAfter != 0 || m.Sensitivity != 1 || m.OptionBits != 0 || group12) {
    b.OpenContext(20);
    if (m.Priority != 1) b.AddInt(0, static_cast<int32_t>(m.Priority));
    if (m.DeliverAfter) b.AddUInt(2, m.DeliverAfter);
    if (m.Sensitivity != 1) b.AddInt(10, static_cast<int32_t>(m.Sensitivity));
    if (m.OptionBits) b.AddBits(11, m.OptionBits);
    if (group12) {
      b.OpenContext(12);
      if (m.Value20) b.AddUInt(10, m.Value20);
      ContextList(b, 1, m.AddressList20);
      b.Close();
    }
    b.Close();
  }
  // ExtraText travels only with a positive ExtraNumber; text alone is not sent.
  if (m.ExtraNumber > 0) {
    b.OpenContext(21);
    b.AddInt(0, m.ExtraNumber);
    if (m.ExtraText) b.AddString(1, m.ExtraText);
    b.Close();
  }
  if (m.From) {
    b.OpenContext(22);
    EncodeAddress(b, *m.From);
    b.Close();
  }
  if (m.SuppressClaimCheck) b.AddInt(25, 1);
  if (m.Flag26) b.AddInt(26, 1);
  return 0;
}

ZelStatus EncodeSubmit(cZelApduBuilder& b, cZelSubmitRecord& record) {
  // Refused before StartOp, so nothing is written for a record without a message.
  if (!record.Message) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  b.StartOp(ZEL_REC_SUBMIT);
  ZelNotifyListProgress(ZEL_EV_SUBMIT_PROGRESS, 1, 1);
  // The outer sequence holds the message sequence and the body list side by side, which is why the
  // inner one is closed before EncodeBodyList.
  b.OpenSeq();
  b.OpenSeq();
  EncodeMessage(b, *record.Message);
  b.Close();
  ZelStatus s = EncodeBodyList(b, *record.Message);
  if (s < 0) return s;
  b.Close();
  return 0;
}

ZelStatus DecodeSubmitResult(cZelFieldReader& in, cZelSubmitRecord& record) {
  uint32_t len = 0;
  ZelStatus s = in.ExpectSeq(false, &len);
  if (s < 0) return s;
  int32_t confirmation = 0;
  // Stored only on status 0; otherwise the record keeps the value it had.
  if (in.ReadIntField(0, &confirmation, true) == 0) record.ConfirmationNumber = confirmation;
  uint32_t time = 0;
  if (in.ReadUIntField(1, &time, true) == 0) record.SubmitTime = time;
  s = in.ExpectConstructed(10, &len, true);
  if (s == 0) {
    s = DecodeSubmitResults(in, record.Results);
    if (s < 0) return s;
    in.Apdu().EndLevel();
  }
  in.Apdu().EndLevel();
  ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_SUBMIT, 0);
  return s;
}

// Appends to the list, so entries decoded before an error stay in it. Running out of data at the
// start of an entry is the normal end and gives 0.
ZelStatus DecodeSubmitResults(cZelFieldReader& in, cZelObjArray& list) {
  cZelApdu& apdu = in.Apdu();
  for (;;) {
    uint32_t len = 0;
    ZelStatus s = in.ExpectSeq(true, &len);
    if (s == ZEL_NO_MORE_DATA) return 0;
    if (s < 0) return s;
    if ((s = in.ExpectSeq(false, &len)) < 0) return s;
    cZelAddress* address = DecodeAddress(in);
    if (!address) return ZelLastError;
    // Leaves the address sequence; the code is its neighbour in the entry, not part of it.
    apdu.EndLevel();
    int32_t code = 0;
    if ((s = in.ReadIntField(1, &code, false)) < 0) {
      delete address;
      return s;
    }
    // The entry holds its own copy of the address, so the decoded one is freed at once, before the
    // allocation check, and no path leaks it.
    auto* entry = new (std::nothrow) cZelSubmitResult(*address, code);
    delete address;
    if (!entry) return ZEL_MEMORY_ALLOCATION_FAILED;
    // The list owns the entry only once Add succeeds; until then it must be deleted here.
    if ((s = list.Add(entry)) < 0) {
      delete entry;
      return s;
    }
    apdu.EndLevel();
  }
}
