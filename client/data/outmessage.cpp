#include "data/outmessage.h"

#include <array>
#include <ctime>

#include "data/address.h"
#include "data/archive.h"
#include "data/event1.h"
#include "data/recordtext.h"

const ClassInfo COutMessage::classInfo = {"COutMessage", 2, kClassOutMessage,
                                          [] { return std::unique_ptr<CObject>(new COutMessage); }};

COutMessage::COutMessage() { Reset(); }

COutMessage::COutMessage(const COutMessage& other) : CVorData() { CopyFrom(other); }

void COutMessage::Reset() {
  ResetVorData();
  m_Options = kDefaultOptions;
  m_Type = 1;
  m_Text.clear();
  m_Number = 0;
  m_Events = std::make_unique<CObList>();
  m_Responses = std::make_unique<CStringArray>();
  m_Time = std::time(nullptr);
  m_Recipients = std::make_unique<CObList>();
  m_ReplyTo = std::make_unique<CObList>();
  m_MsgID.clear();
}

void COutMessage::CopyFrom(const COutMessage& other) {
  Reset();
  m_Options = other.m_Options;
  m_Type = other.m_Type;
  m_Text = other.m_Text;
  m_Number = other.m_Number;
  m_MsgID = other.m_MsgID;
  m_Recipients = CopyList<CAddress>(other.m_Recipients.get());
  m_ReplyTo = CopyList<CAddress>(other.m_ReplyTo.get());
  if (other.m_Responses) m_Responses->Strings() = other.m_Responses->Strings();
}

void COutMessage::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(0);
  ar.WriteString(m_MsgID);
  ar.WriteTime(m_Time);
  ar.WriteObject(m_Responses.get());
  ar.WriteByte(static_cast<BYTE>(m_Type));
  ar.WriteString(m_Text);
  ar.WriteObject(m_Recipients.get());
  ar.WriteObject(m_ReplyTo.get());
  ar.WriteLong(m_Number);
  ar.WriteObject(m_Events.get());
  ar.WriteDword(m_Options);
}

void COutMessage::Serialize(ArchiveReader& ar) {
  m_Events.reset();
  m_Responses.reset();
  m_Recipients.reset();
  m_ReplyTo.reset();
  m_MsgID.clear();
  ar.ReadByte();  // version, any value
  m_MsgID = ar.ReadString();
  m_Time = ar.ReadTime();
  m_Responses = ar.Read<CStringArray>();
  m_Type = ar.ReadByte();
  m_Text = ar.ReadString();
  m_Recipients = ar.ReadList(kClassAddress);
  m_ReplyTo = ar.ReadList(kClassAddress);
  m_Number = ar.ReadLong();
  m_Events = ar.ReadList(kClassEvent1);
  m_Options = ar.ReadDword();
}

VARIANT COutMessage::GetTimeAsDate() const { return TimeAsDate(m_Time); }
QString COutMessage::ToMultiLineText() const { return ::ToMultiLineText(m_Text); }
QString COutMessage::ToSingleLineText() const { return ::ToSingleLineText(m_Text); }
QString COutMessage::GetTimeText() const { return TimeText(m_Time); }
QString COutMessage::GetSortKey() const { return SortKey(m_Time); }
QString COutMessage::GetNumberText() const { return QString::asprintf("%04d", m_Number); }

int32_t COutMessage::GetOverallStatus() const {
  constexpr size_t kTypes = CEvent1::kHighestType + 1;
  static constexpr auto kTable = [] {
    std::array<std::array<int32_t, kTypes>, kTypes> t{};
    for (size_t i = 0; i < kTypes; ++i)
      for (size_t j = 0; j < kTypes; ++j) t[i][j] = static_cast<int32_t>(i > j ? i : j);
    return t;
  }();
  int32_t v = 0;
  if (!m_Events) return v;
  for (const auto& ob : *m_Events) {
    auto* event = dynamic_cast<const CEvent1*>(ob.get());
    int32_t type = event ? event->GetType() : 0;
    if (type < 0 || type > CEvent1::kHighestType) type = 0;
    v = kTable[static_cast<size_t>(v)][static_cast<size_t>(type)];
  }
  return v;
}
