/*
 * Asks the service what became of one sent message and writes the answer into the message's Events
 * collection. GetMessageStatus drives the exchange: BuildStatusRequest queues at most one status
 * record, ReceiveResponse runs the queue, and ParseStatusResponse reads the record back from queue
 * position 0. The results live in the queued record, so the queue must stay intact until parsing
 * ends.
 */
#include "delivstat.h"

#include <algorithm>
#include <string>

#include "comref.h"
#include "connection.h"
#include "convert.h"
#include "send.h"
#include "statusmap.h"
#include "ops/zeldelivery.h"

namespace {

// Longest reply text taken from a replied event.
constexpr int32_t kReplyMax = 1024;

// A kind without a case becomes zelAddrUnknown instead of an error, so its events are still
// written.
zelAddrType AddressType(int32_t kind) {
  switch (kind) {
    case ZEL_ADDR_2WAY_PIN: return zelAddr2WayPin;
    case ZEL_ADDR_1WAY_PIN: return zelAddr1WayPin;
    case ZEL_ADDR_SMTP: return zelAddrSMTP;
    default: return zelAddrUnknown;
  }
}

struct EventKind {
  zelEventType type;
  const OLECHAR* status;
};

// Values outside -1 to 3 get the same type as -1, zelEventNone; the status text is what tells the
// two apart.
EventKind KindOf(int32_t value) {
  switch (value) {
    case -1: return {zelEventNone, u"No event information available."};
    case 0: return {zelEventSubmitted, u"Message submitted."};
    case 1: return {zelEventDelivered, u"Message delivered."};
    case 2: return {zelEventRead, u"Message read."};
    case 3: return {zelEventReplied, u"Replied."};
    default: return {zelEventNone, u"*** Invalid event type! ***"};
  }
}

// The text of a reply: at most its first kReplyMax bytes.
HRESULT ReplyText(cZelMessageEx* reply, zel::Bstr& text) {
  // Takes the first body alone. A null reply, a reply without bodies and a body of another class
  // all end in E_FAIL.
  cZelBody* body = reply && reply->Bodies.GetCount() > 0 ? dynamic_cast<cZelBody*>(reply->Bodies.GetAt(0)) : nullptr;
  if (!body) return Recorded(E_FAIL);
  // A Size of 5000 gives a 1024-byte buffer and a negative Size an empty one, so the cast to
  // size_t cannot wrap.
  std::string bytes(static_cast<size_t>(std::clamp<int32_t>(body->Size, 0, kReplyMax)), '\0');
  int32_t n = body->Read(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  if (n < 0) return ErrorToHresult(static_cast<ZelStatus>(n));
  // Cuts the buffer to the bytes really read, so no filler zeros count as text.
  bytes.resize(static_cast<size_t>(n));
  text = zel::Bstr(AnsiToWide(bytes.c_str()));
  if (!text.get()) return Recorded(E_FAIL);
  return S_OK;
}

// One new event of the collection, filled in.
HRESULT AddEvent(_IEvents* events, const EventKind& kind, zelAddrType recipientType, BSTR number, DATE when,
                 BSTR reply) {
  Ref<IDispatch> item;
  HRESULT hr = events->Add(item.out());
  if (FAILED(hr)) return Refuse(hr, u"Failed to return event info.");
  Ref<_IEvent> event;
  if (FAILED(hr = QueryRef(item.get(), IID__IEvent, event))) return hr;
  if (FAILED(hr = Recorded(event->put_Type(kind.type)))) return hr;
  Ref<IDispatch> recipient;
  // CEventObj has no setter for the recipient, so the address is filled in through the object the
  // event hands out.
  if (FAILED(hr = Recorded(event->get_Recipient(recipient.out())))) return hr;
  Ref<_IAddress> address;
  if (FAILED(hr = QueryRef(recipient.get(), IID__IAddress, address))) return hr;
  if (FAILED(hr = Recorded(address->put_Type(recipientType)))) return hr;
  if (FAILED(hr = Recorded(address->put_Pin(number)))) return hr;
  // put_Time takes a VARIANT. One of type VT_DATE owns no memory, so it needs no VariantClear on
  // the way out.
  VARIANT time;
  VariantInit(&time);
  time.vt = VT_DATE;
  time.date = when;
  if (FAILED(hr = Recorded(event->put_Time(time)))) return hr;
  zel::Bstr status(kind.status);
  if (!status.get()) return Recorded(E_OUTOFMEMORY);
  if (FAILED(hr = Recorded(event->put_Status(status.get())))) return hr;
  // reply is null unless the event is a reply; automation reads a null BSTR as an empty string.
  return Recorded(event->put_Reply(reply));
}

}  // namespace

// Walks the addresses in order and returns as soon as it has queued a record for a two-way PIN.
// With SMTP, two-way, two-way the record names the second address.
HRESULT BuildStatusRequest(cZelSession* session, _ITolvar* root, _IOutMessage* message) {
  if (!session || !root || !message) return Recorded(E_INVALIDARG);
  INT number = 0;
  HRESULT hr = Recorded(message->get_MsgNumber(&number));
  if (FAILED(hr)) return hr;
  // A negative message number is no error: the call succeeds with nothing queued.
  if (number < 0) return S_OK;

  Ref<IDispatch> collection;
  if (FAILED(hr = Recorded(message->get_Addresses(collection.out())))) return hr;
  if (!collection) return Refuse(E_FAIL, u"No addresses.");
  Ref<_IAddresses> addresses;
  if (FAILED(hr = QueryRef(collection.get(), IID__IAddresses, addresses))) return hr;
  LONG count = 0;
  if (FAILED(hr = Recorded(addresses->get_Count(&count)))) return hr;
  if (count == 0) return Refuse(E_FAIL, u"No addresses.");

  cZelStatusRecord request;
  // The collection counts from 1, so the last valid index is count itself.
  for (LONG i = 1; i <= count; ++i) {
    Ref<IDispatch> item;
    hr = addresses->get_Item(i, item.out());
    // Success without an object is turned into a failure, so the one check below covers both
    // cases.
    if (SUCCEEDED(hr) && !item) hr = E_POINTER;
    if (FAILED(hr)) return Refuse(hr, u"Failed to get address.");
    Ref<_IAddress> address;
    if (FAILED(hr = QueryRef(item.get(), IID__IAddress, address))) return hr;
    zelAddrType type = zelAddrUnknown;
    if (FAILED(hr = Recorded(address->get_Type(&type)))) return hr;
    // One-way PIN and SMTP addresses are passed over, while an unknown type ends the whole
    // request.
    if (type == zelAddr1WayPin || type == zelAddrSMTP) continue;
    if (type != zelAddr2WayPin) return Refuse(E_INVALIDARG, u"Unknown address type.");
    zel::Bstr pin;
    if (FAILED(hr = Recorded(address->get_Pin(pin.out())))) return hr;
    if (!HasText(pin.get())) return Refuse(E_FAIL, u"Invalid address MailBox ID.");
    const char* ansi = WideToAnsi(pin.get());
    // A failed conversion yields null, which is replaced by an empty string before SetRecipient
    // sees it.
    if (ZelStatus s = request.SetRecipient(ansi ? ansi : ""); s < 0) return ErrorToHresult(s);
    request.MsgNumber = number;
    return QueueRecord(session, request);
  }
  return S_OK;
}

// The result of the queued request is checked first, so a failed one adds no events.
HRESULT ParseStatusResponse(int16_t index, cZelSession* session, _ITolvar* root, _IOutMessage* message) {
  if (!session || !root || !message) return Recorded(E_INVALIDARG);
  HRESULT hr = CheckResultError(index, session);
  if (FAILED(hr)) return hr;
  Ref<IDispatch> collection;
  if (FAILED(hr = Recorded(message->get_Events(collection.out())))) return hr;
  Ref<_IEvents> events;
  if (FAILED(hr = QueryRef(collection.get(), IID__IEvents, events))) return hr;

  // The cast gives null when the item at index is no status record.
  auto* record = dynamic_cast<cZelStatusRecord*>(session->QueueItem(index));
  if (!record) return Recorded(E_FAIL);
  int16_t recipients = record->GetRecipientCount();
  if (recipients == 0) return Refuse(E_FAIL, u"No recipients?");
  for (int16_t r = 0; r < recipients; ++r) {
    cZelAddress* address = record->GetRecipientAddress(r);
    if (!address) return Refuse(E_FAIL, u"No recipients.");
    if (!address->GetNumber()) return Recorded(E_OUTOFMEMORY);
    // Converted once per recipient and used for each of that recipient's events.
    zel::Bstr number(AnsiToWide(address->GetNumber()));
    if (!number.get()) return Recorded(E_OUTOFMEMORY);
    zelAddrType type = AddressType(address->GetKind());
    int16_t count = record->GetEventCount(r);
    // Ends the parse here; events already added for earlier recipients stay in the collection.
    if (count <= 0) return Refuse(E_FAIL, u"No events.");
    for (int16_t e = 0; e < count; ++e) {
      int32_t value = record->GetEventType(r, e);
      int64_t seconds = record->GetEventTime(r, e);
      DATE when = 0.0;
      if (FAILED(hr = TimeToDate(&seconds, &when))) return hr;
      zel::Bstr reply;
      // Value 3 is the replied event, the one case in which a reply body is fetched.
      if (value == 3 && FAILED(hr = ReplyText(record->GetEventReply(r, e), reply))) return hr;
      if (FAILED(hr = AddEvent(events.get(), KindOf(value), type, number.get(), when, reply.get()))) return hr;
    }
  }
  return S_OK;
}

HRESULT GetMessageStatus(_IOutMessage* message) {
  if (!message) return Recorded(E_INVALIDARG);
  NetworkOperation op;
  HRESULT hr = op.TakeDevice();
  if (FAILED(hr)) return hr;
  // The type is checked before TakeRoot and Open run, so a pager unit is refused without
  // connecting.
  if (op.Type() == zelDevicePmu) return Refuse(E_FAIL, u"Not valid with PMU device.");
  if (FAILED(hr = op.TakeRoot())) return hr;
  if (FAILED(hr = op.Open())) return hr;
  if (FAILED(hr = BuildStatusRequest(op.Session(), op.Root(), message))) return hr;
  if (FAILED(hr = ReceiveResponse(op.Session()))) return hr;
  if (FAILED(hr = op.Close())) return hr;
  // Parsing can follow Close because signing off does not free the session, and the queue is
  // cleared when op is destroyed.
  return ParseStatusResponse(0, op.Session(), op.Root(), message);
}
