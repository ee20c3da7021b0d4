/*
 * Keeps an outgoing page with its lists and derives display texts and a status from it. m_Parts
 * remembers which parts an archive stored as null: their getters then return null and writing
 * passes that null on, so a page read and saved again keeps null and empty apart. Reset gives
 * construction and copying their common start, with every part present.
 */
#include "data/outmessage.h"

#include <algorithm>
#include <ctime>

#include "data/address.h"
#include "data/archive.h"
#include "data/event1.h"
#include "data/recordtext.h"

const ClassInfo COutMessage::classInfo = {"COutMessage", 2, kClassOutMessage,
                                          [] { return std::unique_ptr<CObject>(new COutMessage(ForReading{})); }};

COutMessage::COutMessage() { Reset(); }

COutMessage::COutMessage(const COutMessage& other) : CVorData() { CopyFrom(other); }

void COutMessage::Reset() {
  ResetVorData();
  m_Options = kDefaultOptions;
  m_Type = 1;
  m_Text.Clear();
  m_Number = 0;
  m_Parts = kAllParts;
  m_Events.RemoveAll();
  m_Responses.RemoveAll();
  m_Time = std::time(nullptr);
  m_Recipients.RemoveAll();
  m_ReplyTo.RemoveAll();
  m_MsgID.Clear();
}

// Reset empties the lists first, so the source must be another object. Time and events keep what
// Reset gave them, and null responses in the source become an empty array.
void COutMessage::CopyFrom(const COutMessage& other) {
  Reset();
  m_Options = other.m_Options;
  m_Type = other.m_Type;
  m_Text = other.m_Text;
  m_Number = other.m_Number;
  m_MsgID = other.m_MsgID;
  AppendCopies<CAddress>(m_Recipients, other.GetRecipients());
  AppendCopies<CAddress>(m_ReplyTo, other.GetReplyTo());
  if (other.Has(kResponses)) m_Responses.CopyFrom(other.m_Responses);
}

void COutMessage::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(0);
  ar.WriteString(m_MsgID);
  ar.WriteTime(m_Time);
  ar.WriteObject(GetResponses());
  ar.WriteByte(static_cast<BYTE>(m_Type));
  ar.WriteString(m_Text);
  ar.WriteObject(GetRecipients());
  ar.WriteObject(GetReplyTo());
  ar.WriteLong(m_Number);
  ar.WriteObject(GetEvents());
  ar.WriteDword(m_Options);
}

// The read order mirrors the writer's. A null part clears its bit: null recipients alone take
// m_Parts from 15 to 11.
void COutMessage::Serialize(ArchiveReader& ar) {
  ar.ReadByte();  // version, any value
  ar.ReadString(m_MsgID);
  m_Time = ar.ReadTime();
  Keep(kResponses, ar.ReadPart(m_Responses));
  m_Type = ar.ReadByte();
  ar.ReadString(m_Text);
  Keep(kRecipients, ar.ReadPart(m_Recipients, kClassAddress));
  Keep(kReplyTo, ar.ReadPart(m_ReplyTo, kClassAddress));
  m_Number = ar.ReadLong();
  Keep(kEvents, ar.ReadPart(m_Events, kClassEvent1));
  m_Options = ar.ReadDword();
}

VARIANT COutMessage::GetTimeAsDate() const { return TimeAsDate(m_Time); }
QString COutMessage::ToMultiLineText() const { return ::ToMultiLineText(GetText()); }
QString COutMessage::ToSingleLineText() const { return ::ToSingleLineText(GetText()); }
QString COutMessage::GetTimeText() const { return TimeText(m_Time); }
QString COutMessage::GetSortKey() const { return SortKey(m_Time); }
// Pads to at least four digits: 7 gives "0007", 12345 stays "12345".
QString COutMessage::GetNumberText() const { return QString::asprintf("%04d", m_Number); }

int32_t COutMessage::GetOverallStatus() const {
  // The furthest any event got; an unknown type counts as none.
  int32_t v = 0;
  if (!Has(kEvents)) return v;
  for (const auto& ob : m_Events) {
    // A null entry or one of another class fails the cast and counts as 0. Types 1, 3 and 9 give
    // 3, since 9 is set to 0 before the comparison.
    auto* event = dynamic_cast<const CEvent1*>(ob.get());
    int32_t type = event ? event->GetType() : 0;
    if (type < 0 || type > CEvent1::kHighestType) type = 0;
    v = std::max(v, type);
  }
  return v;
}
