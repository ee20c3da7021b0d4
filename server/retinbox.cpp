/*
 * Carries out the mailbox work: retrieving, waiting for new messages, changing a message's state
 * and deleting it. On the network path an operation passes Begin, opens the link, queues one
 * request record and waits in Answered, which also judges the result. The two retrieving
 * operations then have ParseInBoxResponse turn the answer's messages into in-box items. A retrieve
 * on a pager unit branches off to RetrieveFromPmu before a link is opened.
 */
#include "retinbox.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "comref.h"
#include "connection.h"
#include "convert.h"
#include "inmsg.h"
#include "pmuops.h"
#include "send.h"
#include "statusmap.h"
#include "utils.h"
#include "ops/zelstateupdate.h"

namespace {

int32_t g_waitInterval = 90;

// The most bytes asked of a body in one Read.
constexpr int32_t kReadPiece = 16384;

// How each operation treats the device types.
enum class Path { Network, Pmu, NotImplemented, Invalid };

// With socketOnly, as the wait asks for it, modem, direct and TAPI devices are refused as not
// implemented; for the other operations they count as network devices.
Path PathFor(int32_t type, bool socketOnly) {
  switch (type) {
    case zelDeviceSocket: return Path::Network;
    case zelDeviceModem:
    case zelDeviceDirect:
    case zelDeviceTapi: return socketOnly ? Path::NotImplemented : Path::Network;
    case zelDevicePmu: return Path::Pmu;
    default: return Path::Invalid;
  }
}

// The start every operation shares: the root, its device, and the refusals of the types without a
// network path.
HRESULT Begin(NetworkOperation& op, bool socketOnly, bool pmuRetrieves) {
  HRESULT hr = op.TakeRoot();
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.TakeDevice())) return hr;
  // S_FALSE tells the caller to take the pager-unit path. FAILED does not catch it, so a caller
  // that passes pmuRetrieves must test for S_FALSE before it goes on to open the link.
  switch (PathFor(op.Type(), socketOnly)) {
    case Path::Network: return S_OK;
    case Path::Pmu:
      // Only the retrieve has a pager-unit path.
      return pmuRetrieves ? S_FALSE : Refuse(E_NOTIMPL);
    case Path::NotImplemented: return Refuse(E_NOTIMPL);
    case Path::Invalid: break;
  }
  return Refuse(E_FAIL, u"Invalid device type.");
}

// A wire state outside these five becomes zelStateNone, and the message is still put into the
// in-box.
uint32_t MapReceivedState(uint32_t wire) {
  switch (wire) {
    case ZEL_WIRE_NEW: return zelStateNew;
    case ZEL_WIRE_FILED: return zelStateFiled;
    case ZEL_WIRE_HELD: return zelStateHeld;
    case ZEL_WIRE_DEFERRED: return zelStateDeferred;
    case ZEL_WIRE_DELETED: return zelStateDeleted;
    default: return zelStateNone;
  }
}

// Not the exact reverse of MapReceivedState: held and deferred both go out as ZEL_WIRE_HELD. The
// whole value is compared, so a combination of states gives 0.
uint32_t MapSentState(int32_t state) {
  switch (state) {
    case zelStateNew: return ZEL_WIRE_NEW;
    case zelStateFiled: return ZEL_WIRE_FILED;
    case zelStateHeld:
    case zelStateDeferred: return ZEL_WIRE_HELD;
    case zelStateDeleted: return ZEL_WIRE_DELETED;
    default: return 0;
  }
}

// The numbers are those BuildSendRequest writes. Priority 0 with sensitivity 2 gives high and
// confidential; a priority other than 0 and 8, or a sensitivity other than 0 and 2, counts as
// normal.
uint32_t MapOptions(const cZelMessage& m) {
  uint32_t priority = m.Priority == 0 ? zelPriorityHigh : m.Priority == 8 ? zelPriorityLow : zelPriorityNormal;
  uint32_t sensitivity = m.Sensitivity == 0   ? zelSensitivityNone
                         : m.Sensitivity == 2 ? zelSensitivityConfidential
                                              : zelSensitivityNormal;
  return priority | sensitivity;
}

zelAddrType MapAddressKind(int32_t kind) {
  switch (kind) {
    case ZEL_ADDR_2WAY_PIN: return zelAddr2WayPin;
    case ZEL_ADDR_1WAY_PIN: return zelAddr1WayPin;
    case ZEL_ADDR_SMTP: return zelAddrSMTP;
    default: return zelAddrUnknown;
  }
}

// Null past the end is how AddInMessage learns that a message has no body. The index must not be
// negative, since only the upper end is checked.
const cZelBody* BodyAt(const cZelMessageEx& m, int16_t i) {
  return i < m.Bodies.GetCount() ? static_cast<const cZelBody*>(m.Bodies.GetAt(i)) : nullptr;
}

// A body's whole content as text, read in pieces into a buffer sized from the body; the text ends at
// the first NUL as the service's text does.
HRESULT ReadBodyText(const cZelBody& body, std::string& text) {
  const int32_t size = body.Size > 0 ? body.Size : 0;
  // One zeroed byte more than the body holds, so the text taken from the buffer ends inside it
  // even when the body has no NUL.
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  auto& readable = const_cast<cZelBody&>(body);
  // Read may give less than was asked, so the offset moves by what came. A body of 40000 bytes
  // read in full pieces takes 16384, 16384 and 7232; a Read of 0 bytes ends the loop early and
  // keeps the text so far.
  for (int32_t offset = 0; offset < size;) {
    int32_t piece = std::min(kReadPiece, size - offset);
    int32_t n = readable.Read(buffer.data() + offset, piece, offset);
    if (n < 0) return ErrorToHresult(n);
    if (n == 0) break;
    offset += n;
  }
  text.assign(buffer.data());
  return S_OK;
}

// One answer message made into an in-message of the in-box; a message whose text is neither text nor
// binary is passed over.
HRESULT AddInMessage(const cZelMessageEx& m, _IInBox* inbox) {
  const uint32_t state = MapReceivedState(m.State);
  const uint32_t options = MapOptions(m);
  zel::Bstr msgId, senderId, text;
  HRESULT hr = MakeBstr(m.MsgId, msgId);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = MakeBstr(m.SenderId, senderId))) return hr;
  int64_t seconds = m.Time;
  VARIANT time;
  VariantInit(&time);
  time.vt = VT_DATE;
  if (FAILED(hr = Recorded(TimeToDate(&seconds, &time.date)))) return hr;

  zelMsgType type = zelMsgUnknown;
  zel::Variant responses;
  // A message without bodies is kept, with type zelMsgUnknown and no responses. That differs from
  // a first body of some other kind, which drops the whole message.
  if (const cZelBody* first = BodyAt(m, 0)) {
    if (first->Kind == ZEL_BODY_TEXT) {
      type = zelMsgText;
    } else if (first->Kind == ZEL_BODY_BINARY) {
      type = zelMsgBinary;
    } else {
      // Success, so that ParseInBoxResponse goes on with the next message.
      return S_OK;
    }
    std::string content;
    if (FAILED(hr = ReadBodyText(*first, content))) return hr;
    if (FAILED(hr = MakeBstr(content.c_str(), text))) return hr;
    if (FAILED(hr = MakeResponseArray(m, &responses))) return hr;
  } else if (FAILED(hr = MakeBstr("", text))) {
    return hr;
  }

  // The item is asked for only now that the ids, the date and the bodies have been read, so a
  // message that fails or is passed over before this point adds nothing to the in-box.
  Ref<IDispatch> item;
  if (FAILED(hr = Recorded(inbox->Add(item.out())))) return hr;
  Ref<_IInMessage> message;
  if (FAILED(hr = QueryRef(item.get(), IID__IInMessage, message))) return hr;
  if (FAILED(hr = Recorded(message->put_Text(text.get())))) return hr;
  if (FAILED(hr = Recorded(message->put_Type(type)))) return hr;
  if (FAILED(hr = Recorded(message->put_Time(time)))) return hr;
  if (FAILED(hr = Recorded(message->put_SenderID(senderId.get())))) return hr;
  if (FAILED(hr = Recorded(message->put_MsgID(msgId.get())))) return hr;
  if (FAILED(hr = SetFromAddress(m, message.get()))) return hr;
  if (FAILED(hr = Recorded(message->put_MsgNumber(static_cast<INT>(m.MsgNumber))))) return hr;
  if (FAILED(hr = Recorded(message->put_Options(static_cast<zelMsgFlags>(options))))) return hr;
  if (FAILED(hr = Recorded(message->put_Responses(responses)))) return hr;
  return Recorded(message->SetStateNoUpdate(static_cast<zelMsgState>(state)));
}

// The MsgID an update or delete names; refused when there is none.
HRESULT RequireMsgId(_IInMessage* message, zel::Bstr& msgId) {
  HRESULT hr = Recorded(message->get_MsgID(msgId.out()));
  if (FAILED(hr)) return hr;
  if (!HasText(msgId.get())) return Refuse(E_INVALIDARG, u"MsgID not supplied.");
  return S_OK;
}

// Shared by update and delete, because to the service a delete is a change of state to
// ZEL_WIRE_DELETED.
HRESULT QueueSetState(cZelSession* session, BSTR msgId, uint32_t newState) {
  cZelSetStateRecord record;
  if (ZelStatus s = record.SetMsgId(WideToAnsi(msgId)); s < 0) return ErrorToHresult(s);
  record.NewState = newState;
  return QueueRecord(session, record);
}

}  // namespace

int32_t WaitInterval() { return g_waitInterval; }
void SetWaitInterval(int32_t seconds) { g_waitInterval = seconds; }

HRESULT BuildRetrieveRequest(cZelSession* session, _IInBox* inbox) {
  if (!session || !inbox) return Recorded(E_INVALIDARG);
  cZelRetrieveRecord record;
  INT hours = 0;
  LONG states = 0, types = 0;
  HRESULT hr = Recorded(inbox->get_Hours(&hours));
  if (FAILED(hr)) return hr;
  if (hours <= 0) return Refuse(E_FAIL, u"Hours must be greater than 0.");
  if (FAILED(hr = Recorded(inbox->get_States(&states)))) return hr;
  if (states == 0) return Refuse(E_FAIL, u"States must be set.");
  if (FAILED(hr = Recorded(inbox->get_Types(&types)))) return hr;
  if (types == 0) return Refuse(E_FAIL, u"Types must be set.");

  // Reaching back before 1970 means no lower limit.
  const int64_t since = static_cast<int64_t>(std::time(nullptr)) - int64_t{hours} * 3600;
  // At time 1000000000 with 24 hours this gives 999913600. The hours are widened to 64 bits before
  // the multiplication, since 600000 hours are already 2160000000 seconds, more than a signed
  // 32-bit number holds.
  record.Since = since > 0 ? static_cast<uint32_t>(since) : 0;
  // Types is a set of bits: 1 asks for text, 2 for binary, 3 for both.
  if (types & 1) record.AddBodyKind(ZEL_BODY_TEXT);
  if (types & 2) record.AddBodyKind(ZEL_BODY_BINARY);
  // The request's mask is put together bit by bit instead of being copied from States; new and
  // held together give 0x09.
  uint32_t mask = 0;
  if (states & zelStateNew) mask |= 0x01;
  if (states & zelStateFiled) mask |= 0x04;
  if (states & zelStateHeld) mask |= 0x08;
  if (states & zelStateDeferred) mask |= 0x10;
  if (states & zelStateDeleted) mask |= 0x20;
  record.StateMask = mask;
  return QueueRecord(session, record);
}

// The state sent is the one the message object holds at this moment, so it has to be set there
// before the request is built.
HRESULT BuildStateRequest(cZelSession* session, _IInMessage* message) {
  if (!session || !message) return Recorded(E_INVALIDARG);
  zel::Bstr msgId;
  HRESULT hr = RequireMsgId(message, msgId);
  if (FAILED(hr)) return hr;
  zelMsgState state = zelStateNone;
  if (FAILED(hr = Recorded(message->get_State(&state)))) return hr;
  if (state <= 0) return Refuse(E_INVALIDARG, u"Invalid message state.");
  return QueueSetState(session, msgId.get(), MapSentState(state));
}

// The message's own state is neither read nor changed here; only its MsgID matters.
HRESULT BuildDeleteRequest(cZelSession* session, _IInMessage* message) {
  if (!session || !message) return Recorded(E_INVALIDARG);
  zel::Bstr msgId;
  HRESULT hr = RequireMsgId(message, msgId);
  if (FAILED(hr)) return hr;
  return QueueSetState(session, msgId.get(), ZEL_WIRE_DELETED);
}

HRESULT SetFromAddress(const cZelMessageEx& message, _IInMessage* inMessage) {
  if (!inMessage) return Recorded(E_INVALIDARG);
  // A message without a sender address is no failure; the in-message's sender is then left alone.
  if (!message.From) return S_OK;
  zel::Bstr number;
  HRESULT hr = MakeBstr(message.From->GetNumber(), number);
  if (FAILED(hr)) return hr;
  // The sender is kept as received: an address of another kind or with an unusual number must not
  // cost the rest of the mailbox.
  Ref<_IReceivedFrom> from;
  if (FAILED(hr = QueryRef(inMessage, IID__IReceivedFrom, from))) return hr;
  return from->SetReceivedFrom(MapAddressKind(message.From->GetKind()), number.get());
}

// Body 0 is the message text, so the search starts at 1 and takes text or binary bodies of role 1,
// the role AppendResponses gives to custom responses. When there are none, out is left as it came,
// so the caller must pass an initialised variant.
HRESULT MakeResponseArray(const cZelMessageEx& message, VARIANT* out) {
  if (!out) return Recorded(E_INVALIDARG);
  std::vector<std::string> texts;
  for (int16_t i = 1; i < message.Bodies.GetCount(); ++i) {
    const cZelBody* body = BodyAt(message, i);
    if (!body || body->Role != 1) continue;
    if (body->Kind != ZEL_BODY_TEXT && body->Kind != ZEL_BODY_BINARY) continue;
    std::string text;
    HRESULT hr = ReadBodyText(*body, text);
    if (FAILED(hr)) return hr;
    texts.push_back(std::move(text));
  }
  if (texts.empty()) return S_OK;
  return MakeBstrArray(texts, out);
}

HRESULT ParseInBoxResponse(cZelSession* session, _IInBox* inbox, cZelRetrieveRecord* record) {
  if (!session || !inbox) return Recorded(E_INVALIDARG);
  // A queued request of another type turns into null in the cast and ends as E_FAIL on the next
  // line.
  if (!record && session->QueueCount() > 0) record = dynamic_cast<cZelRetrieveRecord*>(session->QueueItem(0));
  if (!record) return Recorded(E_FAIL);
  // Messages go in one at a time: when the third one fails, the first two have already been handed
  // to the in-box.
  for (int16_t i = 0; i < record->GetCount(); ++i) {
    const cZelMessageEx* m = record->GetMessage(i);
    if (!m) return Recorded(E_FAIL);
    HRESULT hr = AddInMessage(*m, inbox);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT RetrieveInBox(_IInBox* inbox) {
  if (!inbox) return Recorded(E_INVALIDARG);
  NetworkOperation op;
  HRESULT hr = Begin(op, false, true);
  if (hr == S_FALSE) return RetrieveFromPmu(op.Device(), inbox);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.Open())) return hr;
  if (FAILED(hr = BuildRetrieveRequest(op.Session(), inbox))) return hr;
  if (FAILED(hr = Answered(op.Session()))) return hr;
  // The answer is read after the close, so the link is not held while the items are made. This
  // relies on the session keeping its queued record through Close.
  if (FAILED(hr = op.Close())) return hr;
  return ParseInBoxResponse(op.Session(), inbox, nullptr);
}

HRESULT RetrieveWait(_IInBox* inbox, int32_t waitSeconds, LONG* count) {
  if (!inbox || !count) return Recorded(E_INVALIDARG);
  *count = 0;
  NetworkOperation op;
  HRESULT hr = Begin(op, true, false);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.Open())) return hr;
  auto record = std::make_unique<cZelWaitRecord>();
  // Limited to 0 through 170 before the cast to 16 bits: -5 gives 0 and 300 gives 170. Without the
  // limit, 70000 would be cut to 4464.
  record->SetWaitTime(static_cast<int16_t>(waitSeconds < 0 ? 0 : waitSeconds > 170 ? 170 : waitSeconds));
  if (FAILED(hr = QueueRecord(op.Session(), *record))) return hr;
  if (FAILED(hr = Answered(op.Session()))) return hr;

  // The answer is looked up in the session's queue, not in the record built above. An item of
  // another type, or a wait record without an inner retrieve, is a failure, unlike an inner
  // retrieve with no messages.
  auto* executed = dynamic_cast<cZelWaitRecord*>(op.Session()->QueueItem(0));
  if (!executed || !executed->Inner) return Recorded(E_FAIL);
  cZelRetrieveRecord answer(*executed->Inner);
  *count = answer.GetCount();
  // With messages in hand this returns without calling Close. The count is already set when
  // parsing starts, so after a failure it tells how many messages came, not how many were added.
  if (*count > 0) return ParseInBoxResponse(op.Session(), inbox, &answer);
  // Nothing came: the link goes down, whoever opened it.
  const bool opened = op.Opened();
  if (FAILED(hr = op.Close())) return hr;
  // Close takes down a link that this operation brought up; one that was up before needs the
  // device's own DisConnect.
  return opened ? S_OK : Recorded(op.Device()->DisConnect());
}

HRESULT UpdateInMessageState(_IInMessage* message, bool last) {
  if (!message) return Recorded(E_INVALIDARG);
  NetworkOperation op;
  HRESULT hr = Begin(op, false, false);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.Open())) return hr;
  if (FAILED(hr = BuildStateRequest(op.Session(), message))) return hr;
  if (FAILED(hr = Answered(op.Session()))) return hr;
  // Within a batch the link stays up; it goes down after the last item when that item brought it up.
  return last ? op.Close() : S_OK;
}

// Tells the service only: the in-message object is not changed here or taken out of its in-box,
// and the link is closed after each delete, as there is no batch form.
HRESULT DeleteInMessage(_IInMessage* message) {
  if (!message) return Recorded(E_INVALIDARG);
  NetworkOperation op;
  HRESULT hr = Begin(op, false, false);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = op.Open())) return hr;
  if (FAILED(hr = BuildDeleteRequest(op.Session(), message))) return hr;
  if (FAILED(hr = Answered(op.Session()))) return hr;
  return op.Close();
}
