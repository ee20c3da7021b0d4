/*
 * Builds requests that read or change a subscriber's profile, and decodes the answer to a read. A
 * request is a list of cZelProfileField objects, each with a group, an index for some groups, a
 * parameter ID and a typed value. EncodeProfileFields writes that list for both requests, and
 * DecodeProfileResult walks the same grouping in reverse and stores each value through the
 * AddAnswer methods. The getters then read the answers by position. Text, address and body values
 * are owned by their field, and Kind decides how they are copied and freed.
 */
#include "ops/zelprofile.h"

#include <cstdlib>
#include <new>
#include <string>

#include "codec/zelapdu.h"
#include "link/zelcallbacks.h"
#include "codec/zelfieldreader.h"

namespace {

// Sent as field 0 of both requests. DecodeProfileResult reads the answer's field 0 but does not
// compare it with this.
constexpr char kVendorTag[] = "Vorlan";
constexpr int16_t kVendorMax = 256;
constexpr int32_t kAnswerStringMax = 255;

// Groups 3 and 4 hold numbered instances, so their fields need an index; groups 1, 2 and 6 do
// without one.
bool IsIndexedGroup(int32_t g) { return g == 3 || g == 4; }

}  // namespace

// Text, address and body are duplicated, because both fields will delete their own; other kinds
// are copied by value. A copy keeps the index only for groups 3 and 4 and has 0 otherwise.
cZelProfileField::cZelProfileField(const cZelProfileField& o)
    : cZelObject(o), Group(o.Group), Index(IsIndexedGroup(o.Group) ? o.Index : 0), ParamID(o.ParamID), Kind(o.Kind) {
  switch (Kind) {
    case ZEL_VALUE_TEXT: Value.text = ZelStrDup(o.Value.text); break;
    case ZEL_VALUE_ADDRESS: Value.address = ZelCloneOrNull(o.Value.address); break;
    case ZEL_VALUE_BODY: Value.body = ZelCloneOrNull(o.Value.body); break;
    default: Value = o.Value;
  }
}

// Kind must match the member that was stored, since it alone decides what is deleted.
cZelProfileField::~cZelProfileField() {
  switch (Kind) {
    case ZEL_VALUE_TEXT: delete[] Value.text; break;
    case ZEL_VALUE_ADDRESS: delete Value.address; break;
    case ZEL_VALUE_BODY: delete Value.body; break;
    default: break;
  }
}

cZelProfileField* cZelProfileField::Clone() const {
  return ZelCopyOf(*this);
}

// Accepts groups 1, 2, 3, 4 and 6. Groups 3 and 4 need a non-zero index, while for the others the
// index argument is ignored and Index keeps its value. Group is stored even when the call is
// refused, so a field that failed here should not be used.
ZelStatus cZelProfileField::Set(int16_t group, int32_t paramId, int16_t index) {
  Group = group;
  switch (group) {
    case 1:
    case 2:
    case 6:
      ParamID = paramId;
      return 0;
    case 3:
    case 4:
      if (index == 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
      Index = index;
      ParamID = paramId;
      return 0;
    default:
      return ZEL_ILLEGAL_ARGUMENT_VALUE;
  }
}

cZelGetProfileRecord::cZelGetProfileRecord(const cZelGetProfileRecord& o)
    : cZelRecord(o),
      SubscriberId(ZelStrDup(o.SubscriberId)),
      Subscriber(ZelCloneOrNull(o.Subscriber)),
      FieldMask(o.FieldMask),
      Requested(o.Requested),
      Answers(o.Answers) {}

cZelGetProfileRecord::~cZelGetProfileRecord() {
  delete[] SubscriberId;
  delete Subscriber;
}

cZelGetProfileRecord* cZelGetProfileRecord::Clone() const {
  return ZelCopyOf(*this);
}

ZelStatus cZelGetProfileRecord::SetSubscriberId(const char* id) { return ZelReplaceString(SubscriberId, id); }

ZelStatus cZelGetProfileRecord::AddFieldRequest(uint32_t paramId) {
  auto* f = new (std::nothrow) cZelProfileField;
  if (!f) return ZEL_MEMORY_ALLOCATION_FAILED;
  // Group 1 is accepted with any index, so the result needs no check.
  f->Set(1, static_cast<int32_t>(paramId), 0);
  ZelStatus s = Requested.Add(f);
  if (s < 0) delete f;
  return s;
}

// Drops the requested fields as well as the answers, and sets the mask back to all ones, which
// EncodeGetProfile treats as not set.
void cZelGetProfileRecord::ClearFields() {
  Requested.RemoveAll();
  Answers.RemoveAll();
  FieldMask = 0xFFFFFFFFu;
}

const cZelProfileField* cZelGetProfileRecord::AnswerAt(int16_t i) const {
  if (i < 0 || i >= Answers.GetCount()) return nullptr;
  return static_cast<const cZelProfileField*>(Answers.GetAt(i));
}

// 0 means there is no such answer, as Set accepts no group 0.
int32_t cZelGetProfileRecord::GetFieldGroup(int16_t i) const {
  auto* f = AnswerAt(i);
  return f ? f->Group : 0;
}
uint16_t cZelGetProfileRecord::GetFieldIndex(int16_t i) const {
  auto* f = AnswerAt(i);
  return f ? static_cast<uint16_t>(f->Index) : 0;
}
int32_t cZelGetProfileRecord::GetFieldParamId(int16_t i) const {
  auto* f = AnswerAt(i);
  return f ? f->ParamID : 0;
}
uint32_t cZelGetProfileRecord::GetFieldKind(int16_t i) const {
  auto* f = AnswerAt(i);
  return f ? f->Kind : ZEL_VALUE_EMPTY;
}
// Numbers count as true when they are not 0; text, address and body give 0.
uint8_t cZelGetProfileRecord::GetFieldBool(int16_t i) const {
  auto* f = AnswerAt(i);
  if (!f) return 0;
  switch (f->Kind) {
    case ZEL_VALUE_BOOL: return f->Value.boolean;
    case ZEL_VALUE_INT:
    case ZEL_VALUE_INT4:
    case ZEL_VALUE_BITS:
    case ZEL_VALUE_INT8: return f->Value.integer != 0;
    default: return 0;
  }
}
// -1 stands for a missing answer or a kind without a number, but it can also be a real value, so
// check GetFieldKind when the difference matters.
int32_t cZelGetProfileRecord::GetFieldInt(int16_t i) const {
  auto* f = AnswerAt(i);
  if (!f) return -1;
  switch (f->Kind) {
    case ZEL_VALUE_BOOL: return f->Value.boolean;
    case ZEL_VALUE_INT:
    case ZEL_VALUE_INT4:
    case ZEL_VALUE_BITS:
    case ZEL_VALUE_INT8: return f->Value.integer;
    // atol takes the leading digits: "42abc" gives 42 and "abc" gives 0.
    case ZEL_VALUE_TEXT: return f->Value.text ? static_cast<int32_t>(std::atol(f->Value.text)) : -1;
    default: return -1;
  }
}
// The text belongs to the answer, so the pointer must not be used after ClearFields or after the
// record is gone.
const char* cZelGetProfileRecord::GetFieldString(int16_t i) const {
  auto* f = AnswerAt(i);
  return f && f->Kind == ZEL_VALUE_TEXT ? f->Value.text : nullptr;
}

// Shared path of the AddAnswer methods: it checks group and index, lets fill store the value in a
// local field, and adds a clone of that field to Answers. The local field frees its own value on
// return, so the list never shares memory with it.
template <typename Fill>
ZelStatus cZelGetProfileRecord::AddAnswer(int16_t group, int32_t paramId, int16_t index, uint32_t kind, Fill fill) {
  cZelProfileField f;
  ZelStatus s = f.Set(group, paramId, index);
  if (s < 0) return s;
  // Set before fill runs, so that the destructor of f knows what to free on every later return.
  f.Kind = kind;
  if ((s = fill(f.Value)) < 0) return s;
  cZelProfileField* copy = f.Clone();
  if (!copy) return ZelLastError;
  s = Answers.Add(copy);
  if (s < 0) delete copy;
  return s;
}

ZelStatus cZelGetProfileRecord::AddAnswerBool(int16_t group, int32_t paramId, uint8_t value, int16_t index) {
  return AddAnswer(group, paramId, index, ZEL_VALUE_BOOL,
                   [value](auto& v) { v.boolean = value; return ZelStatus{0}; });
}

ZelStatus cZelGetProfileRecord::AddAnswerInt(int16_t group, int32_t paramId, int32_t value, int16_t index) {
  return AddAnswer(group, paramId, index, ZEL_VALUE_INT,
                   [value](auto& v) { v.integer = value; return ZelStatus{0}; });
}

ZelStatus cZelGetProfileRecord::AddAnswerInt4(int16_t group, int32_t paramId, int32_t value, int16_t index) {
  return AddAnswer(group, paramId, index, ZEL_VALUE_INT4,
                   [value](auto& v) { v.integer = value; return ZelStatus{0}; });
}

// The value goes in through bits, while GetFieldInt and GetFieldBool read this kind through
// integer.
ZelStatus cZelGetProfileRecord::AddAnswerUnsigned(int16_t group, int32_t paramId, uint32_t value, int16_t index) {
  return AddAnswer(group, paramId, index, ZEL_VALUE_INT8,
                   [value](auto& v) { v.bits = value; return ZelStatus{0}; });
}

ZelStatus cZelGetProfileRecord::AddAnswerString(int16_t group, int32_t paramId, const char* value, int16_t index) {
  return AddAnswer(group, paramId, index, ZEL_VALUE_TEXT, [value](auto& v) {
    // A null value is accepted and stores no text; only a failed copy is an error.
    return value && !(v.text = ZelStrDup(value)) ? ZelStatus{ZEL_MEMORY_ALLOCATION_FAILED} : ZelStatus{0};
  });
}

ZelStatus cZelGetProfileRecord::AddAnswerAddress(int16_t group, int32_t paramId, const cZelAddress& value,
                                                 int16_t index) {
  return AddAnswer(group, paramId, index, ZEL_VALUE_ADDRESS,
                   [&value](auto& v) { return (v.address = value.Clone()) ? ZelStatus{0} : ZelLastError; });
}

ZelStatus cZelGetProfileRecord::AddAnswerBody(int16_t group, int32_t paramId, const cZelBody& value, int16_t index) {
  return AddAnswer(group, paramId, index, ZEL_VALUE_BODY,
                   [&value](auto& v) { return (v.body = value.Clone()) ? ZelStatus{0} : ZelLastError; });
}

cZelSetProfileRecord::cZelSetProfileRecord(const cZelSetProfileRecord& o)
    : cZelRecord(o), Fields(o.Fields), SubscriberId(ZelStrDup(o.SubscriberId)) {}

cZelSetProfileRecord* cZelSetProfileRecord::Clone() const {
  return ZelCopyOf(*this);
}

namespace {

// Adds one field of group 1. value points to a uint8_t for a boolean, an int32_t for an integer
// and a C string for text; only the text may be null, as the other two are read through the
// pointer.
ZelStatus AddField(cZelObjArray& list, uint32_t paramId, uint32_t kind, const void* value) {
  auto* f = new (std::nothrow) cZelProfileField;
  if (!f) return ZEL_MEMORY_ALLOCATION_FAILED;
  f->Set(1, static_cast<int32_t>(paramId), 0);
  f->Kind = kind;
  switch (kind) {
    case ZEL_VALUE_BOOL: f->Value.boolean = *static_cast<const uint8_t*>(value); break;
    case ZEL_VALUE_INT: f->Value.integer = *static_cast<const int32_t*>(value); break;
    case ZEL_VALUE_TEXT:
      if (value && !(f->Value.text = ZelStrDup(static_cast<const char*>(value)))) {
        delete f;
        return ZEL_MEMORY_ALLOCATION_FAILED;
      }
      break;
    default: break;
  }
  ZelStatus s = list.Add(f);
  // The list did not take the field, so it is deleted here along with any text copy.
  if (s < 0) delete f;
  return s;
}

// A part in its own context field; nothing when there is none.
template <typename T>
ZelStatus AddNested(cZelApduBuilder& b, uint8_t context, const T* part,
                    ZelStatus (*encode)(cZelApduBuilder&, const T&)) {
  if (!part) return 0;
  b.OpenContext(context);
  ZelStatus s = encode(b, *part);
  if (s < 0) return s;
  b.Close();
  return 0;
}

}  // namespace

ZelStatus cZelSetProfileRecord::AddBoolField(uint32_t paramId, uint8_t value) {
  return AddField(Fields, paramId, ZEL_VALUE_BOOL, &value);
}
ZelStatus cZelSetProfileRecord::AddIntField(uint32_t paramId, int32_t value) {
  return AddField(Fields, paramId, ZEL_VALUE_INT, &value);
}
ZelStatus cZelSetProfileRecord::AddStringField(uint32_t paramId, const char* value) {
  return AddField(Fields, paramId, ZEL_VALUE_TEXT, value);
}

// Writes one outer SEQ with a context level for each run of neighbouring fields that share group
// and index. Two fields of group 1 followed by one of group 3 with index 2 give context 0 with two
// entries, then context 2 with one. Only neighbours are joined: a group that comes up again later
// opens a new level. An empty list writes nothing, not even the SEQ.
ZelStatus EncodeProfileFields(cZelApduBuilder& b, uint32_t recordType, const cZelObjArray& fields) {
  if (fields.GetCount() == 0) return 0;
  b.OpenSeq();
  bool open = false;
  int32_t group = 0, index = 0;
  for (int16_t i = 0; i < fields.GetCount(); ++i) {
    auto* f = static_cast<const cZelProfileField*>(fields.GetAt(i));
    if (!f) continue;
    if (!open || f->Group != group || f->Index != index) {
      // A group has two levels open, its context and the SEQ of its entries.
      if (open) {
        b.Close();
        b.Close();
      }
      uint8_t context;
      // The context number is the group less one, so group 6 becomes 5; DecodeProfileResult maps
      // the numbers back.
      switch (f->Group) {
        case 1: context = 0; break;
        case 2: context = 1; break;
        case 3: context = 2; break;
        case 4: context = 3; break;
        case 6: context = 5; break;
        default: return ZEL_ILLEGAL_ARGUMENT_VALUE;
      }
      b.OpenContext(context);
      if (IsIndexedGroup(f->Group) && f->Index != 0) {
        // The index is sent as one bit of a 32-bit mask, hence the range: index 1 gives 0x00000001
        // and index 32 gives 0x80000000.
        if (f->Index < 1 || f->Index > 32) return ZEL_ILLEGAL_ARGUMENT_VALUE;
        b.AddBits(0, 1u << (f->Index - 1));
      }
      b.OpenSeq();
      open = true;
      group = f->Group;
      index = f->Index;
    }
    // Such a field opens its group but adds no entry to it.
    if (f->ParamID == 0) continue;
    // A read request lists bare parameter IDs; a change wraps each ID and its value in a SEQ of
    // their own.
    if (recordType == ZEL_REC_GETPROFILE) {
      b.AddInt(1, f->ParamID);
      continue;
    }
    b.OpenSeq();
    b.AddInt(1, f->ParamID);
    switch (f->Kind) {
      case ZEL_VALUE_BOOL: b.AddInt(10, f->Value.boolean); break;
      case ZEL_VALUE_INT:
      case ZEL_VALUE_INT4: b.AddInt(11, f->Value.integer); break;
      case ZEL_VALUE_TEXT: b.AddString(13, f->Value.text); break;
      case ZEL_VALUE_INT8: b.AddUInt(14, f->Value.bits); break;
      case ZEL_VALUE_ADDRESS:
        if (ZelStatus s = AddNested(b, 17, f->Value.address, EncodeAddressEntry); s < 0) return s;
        break;
      case ZEL_VALUE_BODY:
        if (ZelStatus s = AddNested(b, 19, f->Value.body, EncodeBody); s < 0) return s;
        break;
      default: break;
    }
    b.Close();
  }
  // Closes the last group; open is still false when the list held only null entries.
  if (open) {
    b.Close();
    b.Close();
  }
  return b.Close();
}

// Layout: SEQ { [0] vendor tag, [31] { [0] subscriber ID, [1] mask, [2] address, requested fields
// } }. Everything inside [31] is optional and left out when not set.
ZelStatus EncodeGetProfile(cZelApduBuilder& b, cZelGetProfileRecord& r) {
  b.StartOp(ZEL_OP_PROFILE);
  b.OpenSeq();
  b.AddString(0, kVendorTag);
  b.OpenContext(31);
  if (r.SubscriberId) b.AddString(0, r.SubscriberId);
  if (r.FieldMask != 0xFFFFFFFFu) b.AddBits(1, r.FieldMask);
  // Only the two PIN kinds with a number are sent; a subscriber of another kind is left out
  // without an error.
  if (r.Subscriber && r.Subscriber->Number &&
      (r.Subscriber->Kind == ZEL_ADDR_2WAY_PIN || r.Subscriber->Kind == ZEL_ADDR_1WAY_PIN)) {
    b.OpenContext(2);
    b.AddInt(0, r.Subscriber->Kind);
    b.AddBcd(10, r.Subscriber->Number);
    b.Close();
  }
  ZelStatus s = EncodeProfileFields(b, ZEL_REC_GETPROFILE, r.Requested);
  if (s < 0) return s;
  b.Close();
  b.Close();
  return 0;
}

// Same frame as the read request, but with context 30 and with values beside the parameter IDs.
ZelStatus EncodeSetProfile(cZelApduBuilder& b, cZelSetProfileRecord& r) {
  b.StartOp(ZEL_OP_PROFILE);
  b.OpenSeq();
  b.AddString(0, kVendorTag);
  b.OpenContext(30);
  if (r.SubscriberId) b.AddString(0, r.SubscriberId);
  ZelStatus s = EncodeProfileFields(b, ZEL_REC_SETPROFILE, r.Fields);
  if (s < 0) return s;
  b.Close();
  b.Close();
  return 0;
}

namespace {

// Reads the parameter ID and the one value after it, and stores them as an answer whose kind
// follows from the value's tag. The caller has opened the field's SEQ and closes it afterwards.
ZelStatus DecodeField(cZelFieldReader& in, cZelGetProfileRecord& r, int16_t group, int16_t index) {
  cZelApdu& apdu = in.Apdu();
  int32_t paramId = 0;
  ZelStatus s = in.ReadIntField(0, &paramId, false);
  if (s < 0) return s;
  uint16_t tag = 0;
  uint32_t len = 0;
  if ((s = in.ReadHeader(&tag, &len, false)) < 0) return s;
  // An empty value adds no answer, except for text, where length 0 is a valid empty string.
  if (len == 0 && tag != (ZEL_TAG_CONTEXT | 13)) {
    in.SkipValue(tag, len);  // an empty constructed value closes the level it opened
    return 0;
  }
  // Integers must fit in 4 bytes. A longer one, or one that cannot be read, is also reported to
  // the peer with a reject.
  auto readInt = [&](int32_t* v) {
    ZelStatus rs = len > 4 ? ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE} : apdu.ReadInt(v, static_cast<int32_t>(len));
    if (rs < 0) in.SendReject(0x80, 2);
    return rs;
  };
  int32_t iv = 0;
  switch (tag) {
    case ZEL_TAG_CONTEXT | 10: {
      uint8_t byte = 0;
      if ((s = apdu.ReadBool(&byte)) < 0) {
        in.SendReject(0x80, 2);
        return s;
      }
      // Any non-zero byte becomes 1, so GetFieldInt gives 0 or 1 for decoded booleans.
      return r.AddAnswerBool(group, paramId, byte ? 1 : 0, index);
    }
    case ZEL_TAG_CONTEXT | 11:
      if ((s = readInt(&iv)) < 0) return s;
      return r.AddAnswerInt(group, paramId, iv, index);
    case ZEL_TAG_CONTEXT | 16:
      if ((s = readInt(&iv)) < 0) return s;
      return r.AddAnswerInt4(group, paramId, iv, index);
    case ZEL_TAG_CONTEXT | 14: {
      uint32_t uv = 0;
      s = len > 4 ? ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE} : apdu.ReadUInt(&uv, static_cast<int32_t>(len));
      if (s < 0) {
        in.SendReject(0x80, 2);
        return s;
      }
      return r.AddAnswerUnsigned(group, paramId, uv, index);
    }
    case ZEL_TAG_CONTEXT | 13: {
      // The first 255 characters are kept; the rest is skipped with the field.
      int32_t keep = len > static_cast<uint32_t>(kAnswerStringMax) ? kAnswerStringMax : static_cast<int32_t>(len);
      // One zero byte more than is read, so the text is terminated at full length too: 300 bytes
      // sent means 255 kept in a buffer of 256.
      std::string text(static_cast<size_t>(keep) + 1, '\0');
      if ((s = apdu.ReadString(text.data(), keep)) < 0) {
        in.SendReject(0x80, 2);
        return s;
      }
      return r.AddAnswerString(group, paramId, text.c_str(), index);
    }
    case ZEL_TAG_CONTEXT_SEQ | 17: {
      cZelAddress* a = DecodeAddress(in);
      if (!a) return ZelLastError;
      s = r.AddAnswerAddress(group, paramId, *a, index);
      // AddAnswerAddress stored a clone, so the decoded address is freed whatever the result.
      delete a;
      // Closes the level of the address itself; the field's SEQ is left to DecodeFieldList.
      apdu.EndLevel();
      return s;
    }
    case ZEL_TAG_CONTEXT_SEQ | 19: {
      cZelBody* body = DecodeBody(in);
      if (!body) return ZelLastError;
      s = r.AddAnswerBody(group, paramId, *body, index);
      delete body;
      apdu.EndLevel();
      return s;
    }
    default:
      return ZEL_BAD_FIELD_TYPE;
  }
}

// SEQ {field} ... until the end of the enclosing level.
ZelStatus DecodeFieldList(cZelFieldReader& in, cZelGetProfileRecord& r, int16_t group, int16_t index) {
  for (;;) {
    uint32_t len = 0;
    ZelStatus s = in.ExpectSeq(true, &len);
    // The end of the level is the normal end of the list; any other tag in place of a SEQ is an
    // error.
    if (s == ZEL_NO_MORE_DATA) return 0;
    if (s < 0) return s;
    if ((s = DecodeField(in, r, group, index)) < 0) return s;
    in.Apdu().EndLevel();
  }
}

}  // namespace

// Expects SEQ { [0] vendor, [31] { SEQ { groups } } }. Groups 1, 2 and 6 hold a plain list of
// fields, while groups 3 and 4 hold pairs of an index and a list. An error stops decoding at once,
// and the answers added up to then stay in the record.
ZelStatus DecodeProfileResult(cZelFieldReader& in, cZelGetProfileRecord& r) {
  cZelApdu& apdu = in.Apdu();
  uint32_t len = 0;
  ZelStatus s = in.ExpectSeq(true, &len);
  // An empty answer is a success and leaves the record as it was, since ClearFields has not run
  // yet.
  if (s == ZEL_NO_MORE_DATA) return 0;
  if (s < 0) return s;
  // Clears the requested fields and the mask too, so they must be set again before the record is
  // used for another request.
  r.ClearFields();
  char vendor[kVendorMax + 1];
  uint16_t vl = 0;
  if ((s = in.ReadStringField(0, vendor, kVendorMax, false, &vl)) < 0) return s;
  if ((s = in.ExpectConstructed(31, &len, false)) < 0) return s;
  if ((s = in.ExpectSeq(false, &len)) < 0) return s;
  for (;;) {
    uint16_t tag = 0;
    s = in.ExpectAnyConstructed(&tag, true);
    if (s == ZEL_NO_MORE_DATA) break;
    if (s < 0) return s;
    int16_t group;
    switch (tag) {
      case ZEL_TAG_CONTEXT_SEQ | 0: group = 1; break;
      case ZEL_TAG_CONTEXT_SEQ | 1: group = 2; break;
      case ZEL_TAG_CONTEXT_SEQ | 5: group = 6; break;
      case ZEL_TAG_CONTEXT_SEQ | 2: group = 3; break;
      case ZEL_TAG_CONTEXT_SEQ | 3: group = 4; break;
      default: return ZEL_BAD_FIELD_TYPE;
    }
    if (!IsIndexedGroup(group)) {
      if ((s = DecodeFieldList(in, r, group, 0)) < 0) return s;
    } else {
      // The first index is required and later ones are optional, so a group must hold at least one
      // pair and ends where no further index follows.
      for (bool first = true;; first = false) {
        int32_t index = 0;
        s = in.ReadIntField(0, &index, !first);
        if (!first && (s == ZEL_NO_MORE_DATA || s == ZEL_BAD_FIELD_TYPE)) break;
        if (s < 0) return s;
        // The index is stored as int16_t, so anything above 32767 would not survive the cast; 0 is
        // refused by Set as well.
        if (index <= 0 || index > 32767) return ZEL_BAD_FIELD_TYPE;
        if ((s = in.ExpectSeq(false, &len)) < 0) return s;
        if ((s = DecodeFieldList(in, r, group, static_cast<int16_t>(index))) < 0) return s;
        // Closes the SEQ of this index, so that the next index can be read.
        apdu.EndLevel();
      }
    }
    apdu.EndLevel();
  }
  // Three levels are still open here: the SEQ of groups, context 31 and the outer SEQ.
  apdu.EndLevel();
  apdu.EndLevel();
  apdu.EndLevel();
  ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_SETPROFILE, 0);
  return 0;
}
