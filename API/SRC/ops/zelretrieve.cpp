/*
 * Writes the retrieve and wait requests and turns a retrieve reply into message objects.
 * EncodeRetrieve sends just the query parts that differ from their defaults. DecodeRetrieveResult
 * reads the message count, has DecodeMessage build each message and stores a clone through
 * SetAnswer. The same Answers list carries item names out with the query and messages back. The
 * decoders share one reader position, so fields are read in wire order and each opened level has
 * to be closed before its parent continues.
 */
#include "ops/zelretrieve.h"

#include <new>
#include <string>

#include "codec/zelapdu.h"
#include "link/zelcallbacks.h"
#include "codec/zelfieldreader.h"

// Name and Message are duplicated because the destructor deletes both; shared pointers would be
// freed twice.
cZelMessageHolder::cZelMessageHolder(const cZelMessageHolder& other)
    : cZelObject(other), Name(ZelStrDup(other.Name)), Message(ZelCloneOrNull(other.Message)) {}

cZelMessageHolder::~cZelMessageHolder() {
  delete[] Name;
  delete Message;
}

cZelMessageHolder* cZelMessageHolder::Clone() const {
  return ZelCopyOf(*this);
}

cZelRetrieveRecord::cZelRetrieveRecord() : cZelRecord(ZEL_REC_RETRIEVE) {}

cZelRetrieveRecord::cZelRetrieveRecord(const cZelRetrieveRecord& other) : cZelRecord(other) { CopyQuery(other); }

cZelRetrieveRecord::~cZelRetrieveRecord() { delete[] String4; }

// Overwrites String4 without freeing it, so the target must hold none: the copy constructor starts
// fresh, and Assign frees it first.
void cZelRetrieveRecord::CopyQuery(const cZelRetrieveRecord& o) {
  Selector = o.Selector;
  Since = o.Since;
  Until = o.Until;
  StateMask = o.StateMask;
  String4 = ZelStrDup(o.String4);
  BodyKinds = o.BodyKinds;
  Bits8 = o.Bits8;
  Value7 = o.Value7;
  Answers.Assign(o.Answers);
}

void cZelRetrieveRecord::Assign(const cZelRetrieveRecord& other) {
  // Without this test, self-assignment would free String4 and empty Answers before copying from
  // them.
  if (this == &other) return;
  cZelRecord::Assign(other);
  delete[] String4;
  String4 = nullptr;
  Answers.RemoveAll();
  CopyQuery(other);
}

cZelRetrieveRecord* cZelRetrieveRecord::Clone() const {
  return ZelCopyOf(*this);
}

void cZelRetrieveRecord::AddBodyKind(uint32_t kind) {
  if (kind == 0) {
    BodyKinds = 0;
  } else if (kind == 0xFFFFFFFFu) {
    BodyKinds = 0xFFFFFFFFu;
  } else if (kind <= 32) {
    // The first specific kind replaces the "every kind" default instead of adding to it. From the
    // default, kind 3 gives 1u << 2 = 4, and kind 1 after that gives 5. Kinds from 33 up, other
    // than 0xFFFFFFFF, change nothing.
    if (BodyKinds == 0xFFFFFFFFu) BodyKinds = 0;
    BodyKinds |= 1u << (kind - 1);
  }
}

// The message stays owned by its holder. Null means the index is out of range or the entry has
// just a name.
cZelMessageEx* cZelRetrieveRecord::GetMessage(int16_t index) const {
  if (index < 0 || index >= Answers.GetCount()) return nullptr;
  auto* h = static_cast<cZelMessageHolder*>(Answers.GetAt(index));
  return h ? h->Message : nullptr;
}

const char* cZelRetrieveRecord::GetItemName(int16_t index) const {
  if (index < 0 || index >= Answers.GetCount()) return nullptr;
  auto* h = static_cast<cZelMessageHolder*>(Answers.GetAt(index));
  if (!h) return nullptr;
  // The id of a received message wins over the name, so a record that already holds answers can be
  // encoded again and asks for those same messages.
  return h->Message && h->Message->MsgId ? h->Message->MsgId : h->Name;
}

// Stores a clone, so the caller keeps its message. The clone is made before the list is touched,
// and a failed clone leaves the old entry as it was. An existing holder is reused and keeps its
// Name; otherwise a new one is placed, growing the list if needed.
ZelStatus cZelRetrieveRecord::SetAnswer(int16_t index, const cZelMessageEx& message) {
  if (index < 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  cZelMessageEx* copy = message.Clone();
  if (!copy) return ZelLastError;
  if (index < Answers.GetCount()) {
    if (auto* h = static_cast<cZelMessageHolder*>(Answers.GetAt(index))) {
      delete h->Message;
      h->Message = copy;
      return 0;
    }
  }
  auto* h = new (std::nothrow) cZelMessageHolder;
  if (!h) {
    delete copy;
    return ZEL_MEMORY_ALLOCATION_FAILED;
  }
  h->Message = copy;
  cZelObject* old = index < Answers.GetCount() ? Answers.GetAt(index) : nullptr;
  ZelStatus s = Answers.SetAtGrow(index, h);
  if (s < 0) {
    // The holder already owns the copy, so deleting it releases both.
    delete h;
    return s;
  }
  delete old;
  return 0;
}

cZelWaitRecord::cZelWaitRecord(cZelRetrieveRecord* inner) : cZelRecord(ZEL_REC_WAIT), Inner(inner) {
  if (!Inner) {
    // If this allocation fails, Inner stays null and OwnsInner false, so test Inner before using
    // it.
    Inner = new (std::nothrow) cZelRetrieveRecord;
    OwnsInner = Inner != nullptr;
  }
}

cZelWaitRecord::cZelWaitRecord(const cZelWaitRecord& other) : cZelRecord(other), WaitSeconds(other.WaitSeconds) {
  // A copy has its own clone and owns it, even where the source merely borrowed its query.
  Inner = ZelCloneOrNull(other.Inner);
  OwnsInner = Inner != nullptr;
}

cZelWaitRecord::~cZelWaitRecord() {
  if (OwnsInner) delete Inner;
}

void cZelWaitRecord::Assign(const cZelWaitRecord& other) {
  if (this == &other) return;
  if (OwnsInner) delete Inner;
  cZelRecord::Assign(other);
  WaitSeconds = other.WaitSeconds;
  Inner = ZelCloneOrNull(other.Inner);
  OwnsInner = Inner != nullptr;
}

cZelWaitRecord* cZelWaitRecord::Clone() const {
  return ZelCopyOf(*this);
}

ZelStatus cZelWaitRecord::SetWaitTime(int16_t seconds) {
  if (seconds < 0) {
    WaitSeconds = 0;
    return ZEL_ILLEGAL_ARGUMENT_VALUE;
  }
  if (seconds > 170) {
    // The clamped value is stored although an error is returned: 200 leaves 170 in place.
    WaitSeconds = 170;
    return ZEL_ILLEGAL_ARGUMENT_VALUE;
  }
  WaitSeconds = seconds;
  return 0;
}

ZelStatus EncodeRetrieve(cZelApduBuilder& b, cZelRetrieveRecord& r) {
  b.StartOp(ZEL_REC_RETRIEVE);
  // This test must name the same fields and defaults as the conditions below. A field missing here
  // would not be sent when it is the only one changed, because with all defaults the whole
  // sequence is left out.
  bool defaults = r.Selector == 8 && r.Since == 0 && r.Until == 0 && r.StateMask == 0 && !r.String4 &&
                  r.Answers.GetCount() == 0 && r.BodyKinds == 0xFFFFFFFFu && r.Value7 == 0 && r.Bits8 == 0xFFFFFFFFu;
  if (!defaults) {
    b.OpenSeq();
    if (r.Selector != 8) b.AddInt(0, static_cast<int32_t>(r.Selector));
    if (r.Since) b.AddUInt(1, r.Since);
    if (r.Until) b.AddUInt(2, r.Until);
    if (r.StateMask) b.AddBits(3, r.StateMask);
    if (r.String4) b.AddString(4, r.String4);
    if (r.Answers.GetCount() > 0) {
      b.OpenContext(5);
      // Entries with neither a message id nor a name are skipped, so [5] can hold fewer items than
      // Answers.
      for (int16_t i = 0; i < r.Answers.GetCount(); ++i)
        if (const char* name = r.GetItemName(i)) b.AddString(0, name);
      b.Close();
    }
    // A mask of 0 is still written, since it selects no kind; the field is left out just for the
    // all-ones default.
    if (r.BodyKinds != 0xFFFFFFFFu) b.AddBits(6, r.BodyKinds);
    if (r.Value7) b.AddUInt(7, r.Value7);
    if (r.Bits8 != 0xFFFFFFFFu) b.AddBits(8, r.Bits8);
    b.Close();
  }
  return 0;
}

ZelStatus EncodeWait(cZelApduBuilder& b, cZelWaitRecord& r) {
  b.StartOp(ZEL_REC_WAIT);
  b.OpenSeq();
  // The wait time is all that goes out here; Inner is not encoded by this function.
  b.AddInt(0, r.WaitSeconds);
  b.Close();
  return 0;
}

ZelStatus DecodeRetrieveResult(cZelFieldReader& in, cZelRetrieveRecord& r) {
  cZelApdu& apdu = in.Apdu();
  uint32_t len = 0;
  ZelStatus s = in.ExpectSeq(false, &len);
  if (s < 0) return s;
  uint32_t count = 0;
  if ((s = in.ReadUIntField(0, &count, false)) < 0) return s;
  // More messages than the answer list can hold are never taken as fewer.
  if (count > static_cast<uint32_t>(ZEL_ARRAY_MAX)) return ZEL_BAD_FIELD_VALUE;
  // Without the check above, a count of 65537 would narrow to 1 in this cast.
  auto n = static_cast<int16_t>(count);
  if (n < 1) {
    ZelNotifyListProgress(ZEL_EV_RETRIEVE_PROGRESS, 0, 0);
    // Just the outer sequence is open at this point, so one level is closed; the path with
    // messages also has [1] to close.
    apdu.EndLevel();
    ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_RETRIEVE, 0);
    return 0;
  }
  if ((s = in.ExpectConstructed(1, &len, false)) < 0) return s;
  for (int16_t i = 1; i <= n; ++i) {
    ZelNotifyListProgress(ZEL_EV_RETRIEVE_PROGRESS, i, n);
    cZelMessageEx* m = DecodeMessage(in);
    // Messages stored before a failure stay in the record, and no result notification is raised.
    if (!m) return ZelLastError;
    // Message i replaces the entry at i - 1, including a name sent with the query. If five names
    // went out and three messages come back, entries 3 and 4 keep their names and GetMessage
    // returns null for them.
    s = r.SetAnswer(static_cast<int16_t>(i - 1), *m);
    delete m;
    if (s < 0) return s;
  }
  apdu.EndLevel();
  apdu.EndLevel();
  ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_RETRIEVE, 0);
  return 0;
}

namespace {

// Absent optional fields come back as -50 (another tag, pushed back) or -10 (end of the enclosing field).
bool Absent(ZelStatus s) { return s == ZEL_BAD_FIELD_TYPE || s == ZEL_NO_MORE_DATA; }

// Drops the half-built message and records the status, so a decoder can clean up and leave in one
// return statement.
cZelMessageEx* Fail(cZelMessageEx* m, ZelStatus s) {
  delete m;
  ZelLastError = s;
  return nullptr;
}

// Reads an optional [n] STRING of at most max characters into a setter; -10/-50 mean absent.
template <class Set>
ZelStatus OptionalString(cZelFieldReader& in, uint8_t n, int16_t max, Set set) {
  // One extra zero byte keeps a text of full length terminated: max 100 gives 101 bytes.
  std::string buf(static_cast<size_t>(max) + 1, '\0');
  uint16_t len = 0;
  ZelStatus s = in.ReadStringField(n, buf.data(), max, true, &len);
  if (s < 0) return s;
  return set(buf.c_str());
}

// The address inside an opened [n] { address } into a setter, then closes [n]; an empty field or an
// address that cannot be decoded leaves it unset.
template <class Set>
void AddressValue(cZelFieldReader& in, uint32_t length, Set set) {
  if (length > 0) {
    if (cZelAddress* a = DecodeAddress(in)) {
      set(*a);
      delete a;
    }
  }
  in.EndLevel();
}

// When the field is absent, no level was opened and the list is untouched, so the status goes
// straight back for the caller to judge with Absent.
ZelStatus OptionalList(cZelFieldReader& in, uint8_t n, cZelObjArray& list) {
  uint32_t len = 0;
  ZelStatus s = in.ExpectConstructed(n, &len, true);
  if (s < 0) return s;
  if ((s = DecodeAddressList(in, list)) < 0) return s;
  return in.Apdu().EndLevel();
}

// The header fields after [16]: the address lists, [22] and [23]; then closes [0].
ZelStatus DecodeHeaderTail(cZelFieldReader& in, cZelMessageEx& m) {
  uint32_t len = 0;
  int32_t iv = 0;
  ZelStatus s = 0;
  const struct {
    uint8_t n;
    cZelObjArray* list;
  } lists[] = {{17, &m.Recipients}, {18, &m.AddressList10}, {19, &m.ReplyAddresses},
               {20, &m.AddressList15}, {21, &m.AddressList16}};
  // The table must stay in wire order: an absent field's tag is pushed back and tested against the
  // next entry, so a field listed too late would be missed.
  for (const auto& l : lists) {
    s = OptionalList(in, l.n, *l.list);
    if (s < 0 && !Absent(s)) return s;
  }
  s = in.ReadIntField(22, &iv, true);
  if (s == 0) m.MsgNumber = static_cast<uint32_t>(iv);
  s = in.ExpectConstructed(23, &len, true);
  if (s == 0) {
    if ((s = in.ReadIntField(0, &iv, false)) < 0) return s;
    // Limits the number before the narrowing cast: -5 becomes 0 and 40000 becomes 32767, where a
    // bare cast would make it -25536.
    m.SetExtraNumber(static_cast<int16_t>(iv < 0 ? 0 : (iv > 32767 ? 32767 : iv)));
    OptionalString(in, 1, 99, [&](const char* t) { return m.SetExtraText(t); });
    in.EndLevel();
  } else if (!Absent(s)) {
    return s;
  }
  in.EndLevel();  // [0]
  return 0;
}

}  // namespace

// Expects a sequence holding a required header [0] and an optional body list [1]. Header fields
// are tried in ascending tag order. DecodeHeaderTail normally reads the last of them and closes
// [0].
cZelMessageEx* DecodeMessage(cZelFieldReader& in) {
  cZelApdu& apdu = in.Apdu();
  uint32_t len = 0;
  uint16_t tag = 0;
  // The message's own SEQ: another field here fails the message without a Reject.
  ZelStatus s = apdu.ReadFieldHeader(&tag, &len);
  if (s < 0) {
    if (s != ZEL_NO_MORE_DATA) in.SendReject(0x80, 2);
    ZelLastError = s;
    return nullptr;
  }
  if (tag != ZEL_TAG_SEQ) {
    apdu.UnreadField();
    ZelLastError = ZEL_BAD_FIELD_TYPE;
    return nullptr;
  }
  auto* m = new (std::nothrow) cZelMessageEx;
  if (!m) {
    ZelLastError = ZEL_MEMORY_ALLOCATION_FAILED;
    return nullptr;
  }
  // This is the default kind; field [7] replaces it when present.
  m->Kind = 1;
  if ((s = in.ExpectConstructed(0, &len, false)) < 0) return Fail(m, s);
  if ((s = OptionalString(in, 0, 100, [&](const char* t) { return m->SetMsgId(t); })) < 0) {
    // The id is read with the optional reader but is required, so its absence is turned into a
    // Reject and a failure here.
    if (Absent(s)) in.SendReject(0x80, 2);
    return Fail(m, s);
  }
  int32_t iv = 0;
  uint32_t uv = 0;
  if ((s = in.ReadIntField(1, &iv, false)) < 0) return Fail(m, s);
  m->State = static_cast<uint32_t>(iv);

  s = in.ExpectConstructed(2, &len, true);
  if (s == 0)
    AddressValue(in, len, [&](const cZelAddress& a) { m->SetFrom(a); });
  else if (!Absent(s))
    return Fail(m, s);
  // These helpers return true for a present or an absent field and leave the target alone when it
  // is absent, so defaults survive. They write the shared s, which the Fail calls below pass on.
  auto optInt = [&](uint8_t n, uint32_t& into) -> bool {
    s = in.ReadIntField(n, &iv, true);
    if (s == 0) into = static_cast<uint32_t>(iv);
    return s == 0 || Absent(s);
  };
  auto optUInt = [&](uint8_t n, uint32_t& into) -> bool {
    s = in.ReadUIntField(n, &uv, true);
    if (s == 0) into = uv;
    return s == 0 || Absent(s);
  };
  if (!optInt(3, m->Value3)) return Fail(m, s);
  s = OptionalString(in, 4, 99, [&](const char* t) { return m->SetSenderId(t); });
  if (s < 0 && !Absent(s)) return Fail(m, s);
  if (!optUInt(5, m->Time)) return Fail(m, s);
  if (!optUInt(6, m->Value6)) return Fail(m, s);
  if (!optInt(7, m->Kind)) return Fail(m, s);
  // The value of [8] is not kept, but the field must be consumed or the later tags would not be
  // reached.
  uint32_t dropped = 0;
  if (!optUInt(8, dropped)) return Fail(m, s);
  if (!optInt(9, m->Priority)) return Fail(m, s);
  if (!optInt(10, m->Sensitivity)) return Fail(m, s);
  s = in.ReadBitsField(11, &uv, true);
  if (s == 0) m->OptionBits = uv;
  else if (!Absent(s)) return Fail(m, s);
  if (!optUInt(12, m->Value12)) return Fail(m, s);
  for (uint8_t n : {uint8_t{13}, uint8_t{14}}) {
    s = in.ExpectConstructed(n, &len, true);
    if (s == 0) {
      s = n == 13 ? DecodeBodyParts(in, m->Part13Text, m->Part13Other) : DecodeBodyParts(in, m->Part14Text, m->Part14Other);
      if (s < 0) return Fail(m, s);
      apdu.EndLevel();
    } else if (!Absent(s)) {
      return Fail(m, s);
    }
  }
  s = OptionalString(in, 15, 100, [&](const char* t) { return m->SetReplyMsgId(t); });
  if (s < 0 && !Absent(s)) return Fail(m, s);
  // [16]: a header that cannot be read is passed over, and with it the header fields after it.
  s = apdu.ReadFieldHeader(&tag, &len);
  if (s == 0 && tag == (ZEL_TAG_CONTEXT_SEQ | 16))
    AddressValue(in, len, [&](const cZelAddress& a) { m->SetAddress16(a); });
  else if (s == 0)
    apdu.UnreadField();
  // DecodeHeaderTail is not run in this case, so [0] is closed here. At the plain end of the
  // header it does run, finds its fields absent and closes [0] itself.
  if (s < 0 && s != ZEL_NO_MORE_DATA) {
    apdu.EndLevel();  // [0]
  } else if ((s = DecodeHeaderTail(in, *m)) < 0) {
    return Fail(m, s);
  }

  s = in.ExpectConstructed(1, &len, true);
  if (s == 0) {
    for (;;) {
      s = in.ExpectSeq(true, &len);
      // The loop ends through an absent sequence, the normal end of the list, or a real error; the
      // test after the loop tells them apart.
      if (s < 0) break;
      cZelBody* body = DecodeBody(in);
      if (!body) return Fail(m, ZelLastError);
      cZelBody* copy = body->Clone();
      delete body;
      if (!copy || m->Bodies.Add(copy) < 0) {
        delete copy;
        return Fail(m, ZEL_MEMORY_ALLOCATION_FAILED);
      }
      apdu.EndLevel();
    }
    if (!Absent(s)) return Fail(m, s);
    apdu.EndLevel();
  } else if (!Absent(s)) {
    return Fail(m, s);
  }
  apdu.EndLevel();  // the message SEQ
  return m;
}
