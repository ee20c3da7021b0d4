#include "data/inmessage.h"

#include <ctime>

#include "data/archive.h"
#include "data/recordtext.h"

const ClassInfo CInMessage::classInfo = {"CInMessage", 2, kClassInMessage,
                                         [] { return std::unique_ptr<CObject>(new CInMessage); }};

CInMessage::CInMessage() { Reset(); }

CInMessage::CInMessage(const CInMessage& other) : CVorData() { CopyFrom(other); }

void CInMessage::Reset() {
  ResetVorData();
  m_New = true;
  m_Options = 0;
  m_MsgID.clear();
  m_Text.clear();
  m_Sender = std::make_unique<CAddress>();
  m_Number = 0;
  m_SenderID.clear();
  m_Time = std::time(nullptr);
  m_Responses = std::make_unique<CStringArray>();
}

void CInMessage::CopyFrom(const CInMessage& other) {
  Reset();
  m_Text = other.m_Text;
  m_Sender->CopyFrom(*other.m_Sender);
  m_MsgID = other.m_MsgID;
  m_Number = other.m_Number;
  m_SenderID = other.m_SenderID;
  m_Time = other.m_Time;
  m_Options = other.m_Options;
  if (other.m_Responses) m_Responses->Strings() = other.m_Responses->Strings();
}

void CInMessage::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(2);
  ar.WriteWord(m_New ? 1 : 0);
  ar.WriteObject(m_Responses.get());
  ar.WriteObject(m_Sender.get());
  ar.WriteString(m_MsgID);
  ar.WriteString(m_Text);
  ar.WriteLong(m_Number);
  ar.WriteString(m_SenderID);
  ar.WriteTime(m_Time);
  ar.WriteDword(m_Options);
}

void CInMessage::Serialize(ArchiveReader& ar) {
  m_Sender.reset();
  m_Responses.reset();
  BYTE version = ar.ReadByte();
  if (version == 2) m_New = ar.ReadWord() != 0;
  m_Responses = ar.Read<CStringArray>();
  m_Sender = ar.Read<CAddress>();
  if (!m_Sender) m_Sender = std::make_unique<CAddress>();
  m_MsgID = ar.ReadString();
  m_Text = ar.ReadString();
  m_Number = ar.ReadLong();
  m_SenderID = ar.ReadString();
  m_Time = ar.ReadTime();
  m_Options = ar.ReadDword();
  if (version == 1) m_New = ar.ReadWord() != 0;
}

VARIANT CInMessage::GetTimeAsDate() const { return TimeAsDate(m_Time); }
QString CInMessage::ToMultiLineText() const { return ::ToMultiLineText(m_Text); }
QString CInMessage::ToSingleLineText() const { return ::ToSingleLineText(m_Text); }
QString CInMessage::GetTimeText() const { return TimeText(m_Time); }
QString CInMessage::GetSortKey() const { return SortKey(m_Time); }
