/*
 * Builds the request that changes one message's state, values or body parts, and reports its
 * result. EncodeSetState checks the record before it writes, so a rejected record leaves the
 * builder untouched. DecodeSetStateResult reads nothing from the reply and just raises the
 * notification. The record owns its id and four bodies, and copying pairs FreeFields with
 * CopyFields.
 */
#include "ops/zelstateupdate.h"

#include <initializer_list>
#include <new>

#include "codec/zelapdu.h"
#include "link/zelcallbacks.h"

namespace {

// Writes nothing when both bodies are null. A lone second body is encoded just like a lone first
// one.
void BodyPair(cZelApduBuilder& b, uint8_t n, const cZelBody* first, const cZelBody* second) {
  if (!first && !second) return;
  b.OpenContext(n);
  for (const cZelBody* body : {first, second}) {
    if (!body) continue;
    b.OpenSeq();
    EncodeBody(b, *body);
    b.Close();
  }
  b.Close();
}

}  // namespace

cZelSetStateRecord::cZelSetStateRecord(const cZelSetStateRecord& other) : cZelRecord(other) { CopyFields(other); }

cZelSetStateRecord::~cZelSetStateRecord() { FreeFields(); }

void cZelSetStateRecord::FreeFields() {
  delete[] MsgId;
  delete Body2First;
  delete Body2Second;
  delete Body4First;
  delete Body4Second;
  MsgId = nullptr;
  Body2First = Body2Second = Body4First = Body4Second = nullptr;
}

// Overwrites the pointers without freeing them, so Assign must call FreeFields first.
void cZelSetStateRecord::CopyFields(const cZelSetStateRecord& o) {
  MsgId = ZelStrDup(o.MsgId);
  MsgNumber = o.MsgNumber;
  NewState = o.NewState;
  Body2First = ZelCloneOrNull(o.Body2First);
  Body2Second = ZelCloneOrNull(o.Body2Second);
  Value3 = o.Value3;
  Body4First = ZelCloneOrNull(o.Body4First);
  Body4Second = ZelCloneOrNull(o.Body4Second);
  Mask5 = o.Mask5;
  Mask5Set = o.Mask5Set;
}

void cZelSetStateRecord::Assign(const cZelSetStateRecord& other) {
  if (this == &other) return;
  FreeFields();
  cZelRecord::Assign(other);
  CopyFields(other);
}

cZelSetStateRecord* cZelSetStateRecord::Clone() const {
  return ZelCopyOf(*this);
}

ZelStatus cZelSetStateRecord::SetMsgId(const char* id) {
  char* copy = nullptr;
  // Copying before the delete keeps the old id when allocation fails; a null id clears it.
  if (id && !(copy = ZelStrDup(id))) return ZEL_MEMORY_ALLOCATION_FAILED;
  delete[] MsgId;
  MsgId = copy;
  return 0;
}

uint8_t cZelSetStateRecord::TestMask5(uint32_t k) const {
  if (!Mask5Set) return 0;
  if (k == 0) return 1;
  // Kind 3 tests bit 2, so a mask of 4 gives 1. The limit of 32 also keeps the shift within the
  // mask's width.
  return k <= 32 && (Mask5 >> (k - 1)) & 1u ? 1 : 0;
}

ZelStatus EncodeSetState(cZelApduBuilder& b, cZelSetStateRecord& r) {
  if (!r.MsgId && !r.MsgNumber) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  bool anyPart = r.Body2First || r.Body2Second || r.Body4First || r.Body4Second;
  // Mask5 does not count as a change: a record with just that set is refused.
  if (r.NewState == 0 && !anyPart && r.Value3 == 0) return ZEL_ILLEGAL_ARGUMENT_VALUE;
  b.StartOp(ZEL_REC_SETSTATE);
  b.OpenSeq();
  // When both are set, the id is sent and the number is ignored.
  if (r.MsgId)
    b.AddString(0, r.MsgId);
  else
    b.AddInt(10, static_cast<int32_t>(r.MsgNumber));
  if (r.NewState) b.AddInt(1, static_cast<int32_t>(r.NewState));
  BodyPair(b, 2, r.Body2First, r.Body2Second);
  if (r.Value3) b.AddUInt(3, r.Value3);
  BodyPair(b, 4, r.Body4First, r.Body4Second);
  if (r.Mask5Set) b.AddBits(5, r.Mask5);
  b.Close();
  return 0;
}

ZelStatus DecodeSetStateResult(cZelSetStateRecord&) {
  ZelNotifyProtocol(ZEL_EV_RESULT_RECEIVED, ZEL_REC_SETSTATE, 0);
  return 0;
}
