/*
 * Copies, frees and fills the page object, which owns its bodies, addresses and strings through
 * raw pointers. The copy constructor duplicates what those pointers reach and the destructor
 * deletes it, so two pages share nothing they would both free. The setters build the new value
 * before dropping the old one; when memory runs out the field keeps what it had.
 */
#include "data/zelmessage.h"

#include <cstring>
#include <new>

namespace {

// Cloning before the delete also lets value be the very object that part points at. The status on
// failure is whatever Clone left in ZelLastError.
template <class T>
ZelStatus ReplacePart(T*& part, const T& value) {
  T* copy = value.Clone();
  if (!copy) return ZelLastError;
  delete part;
  part = copy;
  return 0;
}

bool IsOtherKind(uint32_t kind) { return kind == ZEL_BODY_OTHER11 || kind == ZEL_BODY_OTHER1A; }

}  // namespace

cZelMessage::cZelMessage() = default;

// A member missing from this list silently takes its default initializer instead of the source's
// value. A new owning pointer needs a deep copy here and a delete in the destructor.
cZelMessage::cZelMessage(const cZelMessage& o)
    : cZelObject(o),
      Kind(o.Kind),
      Recipients(o.Recipients),
      AddressList10(o.AddressList10),
      AddressList11(o.AddressList11),
      AddressList20(o.AddressList20),
      ReplyAddresses(o.ReplyAddresses),
      AddressList15(o.AddressList15),
      AddressList16(o.AddressList16),
      OptionBits(o.OptionBits),
      Value18(o.Value18),
      Value12(o.Value12),
      DeliverAfter(o.DeliverAfter),
      Time(o.Time),
      Value6(o.Value6),
      Value20(o.Value20),
      Part14Text(ZelCloneOrNull(o.Part14Text)),
      Part14Other(ZelCloneOrNull(o.Part14Other)),
      Part13Text(ZelCloneOrNull(o.Part13Text)),
      Part13Other(ZelCloneOrNull(o.Part13Other)),
      MsgId(ZelStrDup(o.MsgId)),
      SenderId(ZelStrDup(o.SenderId)),
      ReplyMsgId(ZelStrDup(o.ReplyMsgId)),
      From(ZelCloneOrNull(o.From)),
      Address16(ZelCloneOrNull(o.Address16)),
      State(o.State),
      Priority(o.Priority),
      Value3(o.Value3),
      Sensitivity(o.Sensitivity),
      Flag17(o.Flag17),
      MsgNumber(o.MsgNumber),
      SuppressClaimCheck(o.SuppressClaimCheck),
      Flag26(o.Flag26),
      ExtraNumber(o.ExtraNumber),
      ExtraText(ZelStrDup(o.ExtraText)) {}

cZelMessage::~cZelMessage() {
  delete Part14Text;
  delete Part14Other;
  delete Part13Text;
  delete Part13Other;
  delete[] MsgId;
  delete[] SenderId;
  delete[] ReplyMsgId;
  delete From;
  delete Address16;
  delete[] ExtraText;
}

cZelMessage* cZelMessage::Clone() const {
  return ZelCopyOf(*this);
}

// Without this override, cloning through a base pointer would build a plain cZelMessage and drop
// Bodies.
cZelMessageEx* cZelMessageEx::Clone() const {
  return ZelCopyOf(*this);
}

ZelStatus cZelMessage::SetMsgId(const char* id) { return ZelReplaceString(MsgId, id); }
ZelStatus cZelMessage::SetSenderId(const char* id) { return ZelReplaceString(SenderId, id); }
ZelStatus cZelMessage::SetReplyMsgId(const char* id) { return ZelReplaceString(ReplyMsgId, id); }
ZelStatus cZelMessage::SetFrom(const cZelAddress& a) { return ReplacePart(From, a); }
ZelStatus cZelMessage::SetAddress16(const cZelAddress& a) { return ReplacePart(Address16, a); }

// The kind is tested before anything is cloned, so a refused body leaves the current part in
// place.
ZelStatus cZelMessage::SetPart14Text(const cZelBody& b) {
  return b.Kind == ZEL_BODY_TEXT ? ReplacePart(Part14Text, b) : ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE};
}
ZelStatus cZelMessage::SetPart13Text(const cZelBody& b) {
  return b.Kind == ZEL_BODY_TEXT ? ReplacePart(Part13Text, b) : ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE};
}
ZelStatus cZelMessage::SetPart14Other(const cZelBody& b) {
  return IsOtherKind(b.Kind) ? ReplacePart(Part14Other, b) : ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE};
}
ZelStatus cZelMessage::SetPart13Other(const cZelBody& b) {
  return IsOtherKind(b.Kind) ? ReplacePart(Part13Other, b) : ZelStatus{ZEL_ILLEGAL_ARGUMENT_VALUE};
}

ZelStatus cZelMessage::SetExtraText(const char* text) {
  if (!text) return ZelReplaceString(ExtraText, nullptr);
  size_t n = std::strlen(text);
  // A text of 40 characters gives n = 32: 33 bytes are allocated and the terminator goes to
  // copy[32]. The old text is deleted after the copy, so text may point into ExtraText itself.
  if (n > static_cast<size_t>(kZelExtraTextMax)) n = kZelExtraTextMax;
  auto* copy = new (std::nothrow) char[n + 1];
  if (!copy) return ZEL_MEMORY_ALLOCATION_FAILED;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  delete[] ExtraText;
  ExtraText = copy;
  return 0;
}
