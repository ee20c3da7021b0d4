// The client's records read back from engine objects: each read replaces the record's content, keeping
// only its flags and status text.
#pragma once
#include <memory>

#include "engine/engineinterfaces.h"

class CAddress;
class CEvent1;
class CInMessage;
class COutMessage;

// Address, type and usage code; the longest text 500.
void UpdateFromEngine(CAddress& record, const _IAddress& address);
void UpdateFromEngine(CEvent1& record, const _IEvent& event);
void UpdateFromEngine(CInMessage& record, const _IInMessage& message);
// Recipients, reply addresses, events, options, type, number, time, message ID, text and responses.
void UpdateFromEngine(COutMessage& record, const _IOutMessage& message);

// A new address with the engine's PIN and type, no usage code, and the "DefMsgLen" setting (500 when
// absent) as its longest text.
std::unique_ptr<CAddress> AddressFromEngine(const _IAddress& address);
std::unique_ptr<CEvent1> EventFromEngine(const _IEvent& event);
std::unique_ptr<CInMessage> InMessageFromEngine(const _IInMessage& message);
