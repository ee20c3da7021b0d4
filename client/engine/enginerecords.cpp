/*
 * Copies engine objects into the client's records. Each UpdateFromEngine overload resets its
 * record and then fills it field by field. The event and in-message factories run that overload on
 * a new record, while the address factory goes through the constructor. Child objects come through
 * adapters, single addresses by ReadAddress and lists by ReadList. Because the reset comes first,
 * a date that cannot be read leaves the default time, not the record's earlier one.
 */
#include "engine/enginerecords.h"

#include <ctime>

#include "data/address.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "engine/adapters.h"

namespace {

// Back to the defaults; the flags and the status text stay.
template <class R>
void Reset(R& record) {
  // Both values are taken before CopyFrom overwrites the record with a default one; the flags go
  // back last, so the saved value is the one that stands.
  const DWORD flags = record.GetFlags();
  const QString status = record.GetStatusText();
  record.CopyFrom(R());
  record.SetStatusText(status);
  record.SetFlags(flags);
}

// The engine's date as local calendar time through the DOS form (two-second steps); an empty variant or
// a date that does not convert leaves the time as it is.
void ReadTimeValue(const ComVariant& value, int64_t& time) {
  if (value.IsEmpty()) return;
  ComVariant date;
  if (FAILED(VariantChangeType(date.out(), &value.get(), 0, VT_DATE))) return;
  USHORT dosDate = 0, dosTime = 0;
  if (!VariantTimeToDosDateTime(date.get().date, &dosDate, &dosTime)) return;
  std::tm tm{};
  // DOS dates count years from 1980 and tm from 1900, hence the 80: a date in March 2024 holds
  // year 44 and month 3, giving tm_year 124 and tm_mon 2. Seconds are stored halved, so a stored
  // 29 gives 58.
  tm.tm_year = (dosDate >> 9) + 80;
  tm.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  tm.tm_mday = dosDate & 0x1F;
  tm.tm_hour = dosTime >> 11;
  tm.tm_min = (dosTime >> 5) & 0x3F;
  tm.tm_sec = (dosTime & 0x1F) * 2;
  // With -1 mktime itself decides whether daylight saving applies; a fixed 0 would shift summer
  // times by the saving.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t != static_cast<std::time_t>(-1)) time = t;
}

template <class R>
void ReadTime(R& record, const ComVariant& value) {
  int64_t time = record.GetTime();
  ReadTimeValue(value, time);
  record.SetTime(time);
}

// The record's address from an engine address object.
void ReadAddress(CAddress& record, DispatchDriver engineAddress) {
  CPagerAddress address;
  address.Attach(_IAddress(std::move(engineAddress)));
  UpdateFromEngine(record, address.Address());
}

// Each non-empty string element of a string array, in index order.
void ReadResponses(const ComVariant& value, CStringArray* target) {
  if (!target) return;
  // Emptied before the type check, so a value that is not a by-value string array leaves no
  // responses rather than old ones.
  target->RemoveAll();
  const VARTYPE vt = value.vt();
  if (!(vt & VT_ARRAY) || (vt & VT_TYPEMASK) != VT_BSTR || (vt & VT_BYREF) || !value.get().parray) return;
  SAFEARRAY* array = value.get().parray;
  LONG lower = 0, upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower))) lower = 0;
  if (FAILED(SafeArrayGetUBound(array, 1, &upper))) upper = 0;
  // Both bounds are inclusive and the lower one need not be 0; an empty array has its upper bound
  // below the lower, which skips the loop.
  for (LONG i = lower; i <= upper; ++i) {
    BSTR item = nullptr;
    if (FAILED(SafeArrayGetElement(array, &i, &item))) continue;
    // SafeArrayGetElement hands out a copy of the string that the caller must free, so the text is
    // converted first and the copy released even when it is empty.
    const QString text = FromBstr(item);
    SysFreeString(item);
    if (!text.isEmpty()) target->Add(text);
  }
}

// Items 1 to Count of a collection, each made into a record and appended.
template <class Collection, class Make>
void ReadList(const Collection& collection, CObList* target, Make make) {
  if (!collection || !target) return;
  // The target is not emptied here, so a second call on the same list would add the items again.
  const int32_t count = collection.GetCount();
  for (int32_t i = 1; i <= count; ++i) target->AddTail(make(collection.GetItem(i)));
}

// A new record read from the engine object.
template <class R, class E>
std::unique_ptr<R> MadeFromEngine(const E& engineObject) {
  auto record = std::make_unique<R>();
  UpdateFromEngine(*record, engineObject);
  return record;
}

}  // namespace

void UpdateFromEngine(CAddress& record, const _IAddress& address) {
  Reset(record);
  record.SetAddress(address.GetPin());
  record.SetType(address.GetType());
  record.SetUsageCode(address.GetUsageCode());
  record.SetMaxLength(CAddress::kDefaultMaxLength);
}

std::unique_ptr<CAddress> AddressFromEngine(const _IAddress& address) {
  // Read into a local so that the PIN is fetched before the type; two calls among the arguments
  // would have no fixed order.
  const QString pin = address.GetPin();
  return std::make_unique<CAddress>(address.GetType(), pin);
}

void UpdateFromEngine(CEvent1& record, const _IEvent& event) {
  Reset(record);
  record.SetType(event.GetType());
  record.SetReply(event.GetReply());
  ReadAddress(*record.GetRecipient(), event.GetRecipient());
  ReadTime(record, event.GetTime());
}

std::unique_ptr<CEvent1> EventFromEngine(const _IEvent& event) { return MadeFromEngine<CEvent1>(event); }

void UpdateFromEngine(CInMessage& record, const _IInMessage& message) {
  Reset(record);
  ReadAddress(*record.GetSender(), message.GetFrom());
  record.SetText(message.GetText());
  record.SetMsgID(message.GetMsgID());
  record.SetSenderID(message.GetSenderID());
  record.SetNumber(message.GetMsgNumber());
  ReadTime(record, message.GetTime());
  record.SetOptions(static_cast<DWORD>(message.GetOptions()));
  ReadResponses(message.GetResponses(), record.GetResponses());
}

std::unique_ptr<CInMessage> InMessageFromEngine(const _IInMessage& message) {
  return MadeFromEngine<CInMessage>(message);
}

void UpdateFromEngine(COutMessage& record, const _IOutMessage& message) {
  Reset(record);
  {
    CPagerAddresses addresses;
    addresses.Attach(message);
    ReadList(addresses.Addresses(), record.GetRecipients(),
             [](DispatchDriver item) { return AddressFromEngine(_IAddress(std::move(item))); });
  }
  {
    CPagerReplies replies;
    replies.Attach(message);
    ReadList(replies.Addresses(), record.GetReplyTo(),
             [](DispatchDriver item) { return AddressFromEngine(_IAddress(std::move(item))); });
  }
  {
    CPagerEvents events;
    events.Attach(message);
    ReadList(events.Events(), record.GetEvents(),
             [](DispatchDriver item) { return EventFromEngine(_IEvent(std::move(item))); });
  }
  record.SetOptions(static_cast<DWORD>(message.GetOptions()));
  record.SetType(message.GetType());
  record.SetNumber(message.GetMsgNumber());
  ReadTime(record, message.GetTime());
  record.SetMsgID(message.GetMsgID());
  // This is the engine's text, which after a send may end in the sender ID; SendWalk then puts the
  // plain text back.
  record.SetText(message.GetText());
  ReadResponses(message.GetResponses(), record.GetResponses());
}
