/*
 * Carries the profile's settings and the message records into the engine's dispatch objects. The
 * session creates the root object; the device, outbox and inbox wrappers fetch their objects from
 * a root passed to them, and message wrappers add a new message to a box. Attach must come before
 * FillFrom, which returns without effect while its object is unset. Filling an outgoing message
 * works through short-lived address, reply and event wrappers attached to that same message.
 */
#include "engine/adapters.h"

#include "data/address.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "engine/enginesettings.h"
#include "engine/securitycode.h"

namespace s = engine_settings;

namespace {

// A null array becomes an empty list, so the caller still sets the responses instead of leaving
// the message's earlier ones.
QStringList Responses(const CStringArray* array) { return array ? array->Strings() : QStringList(); }

ComVariant Date(VARIANT&& date) { return ComVariant(std::move(date)); }

}  // namespace

// The argument is unused, since the session makes its own root. That root is moved into m_Root
// only after creation succeeds, so a failure leaves the member as it was.
HRESULT CPagerSession::Attach(DispatchDriver) {
  _ITolvar root;
  if (FAILED(root.CreateDispatch(kEngineProgId))) return E_UNEXPECTED;
  m_Root = std::move(root);
  Profile& p = AppProfile();
  {
    const _IAddress subscriber(m_Root.GetSubscriber());
    subscriber.SetType(p.GetInt(s::kSubscriber, s::kPinType, 1));
    subscriber.SetPin(p.GetString(s::kSubscriber, s::kPin, QString()));
  }
  m_Root.SetSecurityCode(ReadSecurityCode(p));
  m_Root.SetSenderID(p.GetString(s::kSubscriber, s::kSenderID, QString()));
  m_Root.SetTimeZone(p.GetString(s::kSubscriber, s::kTimeZone, s::kDefaultTimeZone));
  m_Root.SetMEDLevel(2);
  return S_OK;
}

// The stored type selects which settings are sent: host and port for a socket, baud rate, phone
// number and line for TAPI. With another type the device keeps its own settings, and the result is
// still S_OK.
HRESULT CPagerDevice::Attach(DispatchDriver root) {
  m_Device = _IDevice(_ITolvar(std::move(root)).GetDevice());
  Profile& p = AppProfile();
  const int32_t type = p.GetInt(s::kCommunication, s::kType, s::kDeviceSocket);
  if (type == s::kDeviceSocket) {
    m_Device.SetType(type);
    m_Device.SetIP_Host(p.GetString(s::kCommunication, s::kIpHost, s::kDefaultIpHost));
    m_Device.SetPortNumber(p.GetInt(s::kCommunication, s::kIpPort, s::kDefaultIpPort));
  } else if (type == s::kDeviceTapi) {
    m_Device.SetType(type);
    m_Device.SetBaudRate(p.GetInt(s::kCommunication, s::kBaudRate, s::kDefaultBaudRate));
    m_Device.SetPhoneNumber(p.GetString(s::kCommunication, s::kPhoneNumber, s::kDefaultPhoneNumber));
    // The device turns the stored line into an index, which then goes in as the port number; a
    // negative answer becomes 0.
    const int32_t index = m_Device.GetFindLine(p.GetInt(s::kCommunication, s::kTapiLine, 0));
    m_Device.SetPortNumber(index < 0 ? 0 : index);
  }
  return S_OK;
}

HRESULT CPagerOutBox::Attach(DispatchDriver root) {
  m_OutBox = _IOutBox(_ITolvar(std::move(root)).GetOutBox());
  return S_OK;
}

HRESULT CPagerOutMessage::Attach(DispatchDriver outBox) {
  m_Message = _IOutMessage(_IOutBox(std::move(outBox)).Add(ComVariant()));
  return S_OK;
}

// The three helpers attach to the message already held by this wrapper, so what they write lands
// in it. Addresses and replies are replaced from the record, while events are emptied and not
// refilled.
void CPagerOutMessage::FillFrom(const COutMessage& record) const {
  if (!m_Message) return;
  CPagerAddresses addresses;
  CPagerReplies replies;
  CPagerEvents events;
  addresses.Attach(m_Message);
  replies.Attach(m_Message);
  events.Attach(m_Message);
  addresses.FillFrom(record.GetRecipients());
  replies.FillFrom(record.GetReplyTo());
  events.Events().RemoveAll();
  m_Message.SetMsgNumber(record.GetNumber());
  m_Message.SetTime(Date(record.GetTimeAsDate()));
  m_Message.SetResponses(ComVariant::FromStrings(Responses(record.GetResponses())));
  m_Message.SetMsgID(record.GetMsgID());
  m_Message.SetText(record.ToMultiLineText());
  m_Message.SetOptions(static_cast<int32_t>(record.GetOptions()));
}

HRESULT CPagerAddresses::Attach(DispatchDriver message) {
  m_Addresses = _IAddresses(_IOutMessage(std::move(message)).GetAddresses());
  return S_OK;
}

void CPagerAddresses::FillFrom(const CObList* records) const {
  if (!m_Addresses) return;
  // Clearing comes before the null check, so a null list leaves the message with no addresses
  // rather than the old ones.
  m_Addresses.RemoveAll();
  if (!records) return;
  for (const auto& ob : *records) {
    const auto* record = dynamic_cast<const CAddress*>(ob.get());
    // Entries that are not CAddress records are passed over before anything is added, so they
    // leave no blank address behind.
    if (!record) continue;
    CPagerAddress address;
    address.Attach(m_Addresses);
    address.FillFrom(*record);
  }
}

HRESULT CPagerReplies::Attach(DispatchDriver message) {
  // The reply collection has the same type as the recipients and goes into m_Addresses too.
  m_Addresses = _IAddresses(_IOutMessage(std::move(message)).GetReplies());
  return S_OK;
}

// Adopts an address that already exists, such as a received message's sender; the overload taking
// a collection adds a new one instead.
HRESULT CPagerAddress::Attach(_IAddress address) {
  m_Address = std::move(address);
  return S_OK;
}

HRESULT CPagerAddress::Attach(DispatchDriver addresses) {
  m_Address = _IAddress(_IAddresses(std::move(addresses)).Add(ComVariant(), ComVariant()));
  return S_OK;
}

void CPagerAddress::FillFrom(const CAddress& record) const {
  if (!m_Address) return;
  m_Address.SetType(record.GetType());
  m_Address.SetPin(record.GetAddress());
  m_Address.SetUsageCode(record.GetUsageCode());
}

HRESULT CPagerEvents::Attach(DispatchDriver message) {
  m_Events = _IEvents(_IOutMessage(std::move(message)).GetEvents());
  return S_OK;
}

HRESULT CPagerInBox::Attach(DispatchDriver root) {
  m_InBox = _IInBox(_ITolvar(std::move(root)).GetInBox());
  Profile& p = AppProfile();
  // Each setting that is not zero contributes its bit, whatever its value: new and held without
  // filed give 1 + 4 = 5, and with no settings stored the result is 7.
  const int32_t states = (p.GetInt(s::kRetrieval, s::kNew, 1) ? 1 : 0) |
                         (p.GetInt(s::kRetrieval, s::kFiled, 1) ? 2 : 0) |
                         (p.GetInt(s::kRetrieval, s::kHeld, 1) ? 4 : 0);
  const int32_t hours = p.GetInt(s::kRetrieval, s::kHours, 24);
  m_InBox.SetStates(states);
  m_InBox.SetHours(hours);
  m_InBox.SetTypes(3);
  return S_OK;
}

HRESULT CPagerInMessage::Attach(DispatchDriver inBox) {
  m_Message = _IInMessage(_IInBox(std::move(inBox)).Add());
  return S_OK;
}

void CPagerInMessage::FillFrom(const CInMessage& record) const {
  if (!m_Message) return;
  {
    CPagerAddress from;
    // The explicit _IAddress selects the overload that adopts the object, so the message's own
    // sender is filled in.
    from.Attach(_IAddress(m_Message.GetFrom()));
    // The sender is converted to a temporary CAddress, the type FillFrom takes; it is needed only
    // during the call.
    from.FillFrom(CAddress(*record.GetSender()));
  }
  m_Message.SetOptions(static_cast<int32_t>(record.GetOptions()));
  m_Message.SetMsgNumber(record.GetNumber());
  m_Message.SetSenderID(record.GetSenderID());
  m_Message.SetText(record.ToMultiLineText());
  m_Message.SetTime(Date(record.GetTimeAsDate()));
  m_Message.SetMsgID(record.GetMsgID());
  m_Message.SetResponses(ComVariant::FromStrings(Responses(record.GetResponses())));
}
