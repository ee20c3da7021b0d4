/*
 * Keeps a received page and moves it to and from the archive. Construction and copying both start
 * from Reset, so a field the copy leaves out has its fresh value, while objects made for reading
 * skip Reset and are filled by Serialize. Both Serialize methods must agree on the field order.
 */
#include "data/inmessage.h"

#include <ctime>

#include "data/archive.h"
#include "data/recordtext.h"

const ClassInfo CInMessage::classInfo = {"CInMessage", 2, kClassInMessage,
                                         [] { return std::unique_ptr<CObject>(new CInMessage(ForReading{})); }};

CInMessage::CInMessage() { Reset(); }

CInMessage::CInMessage(const CInMessage& other) : CVorData() { CopyFrom(other); }

void CInMessage::Reset() {
  ResetVorData();
  m_New = true;
  m_Options = 0;
  m_MsgID.Clear();
  m_Text.Clear();
  m_Sender.CopyFrom(CAddress());
  m_Number = 0;
  m_SenderID.Clear();
  m_Time = std::time(nullptr);
  m_HasResponses = true;
  m_Responses.RemoveAll();
}

// Reset clears this object first, so the source must be a different one. The new mark is not
// copied, and null responses in the source become an empty array here.
void CInMessage::CopyFrom(const CInMessage& other) {
  Reset();
  m_Text = other.m_Text;
  m_Sender.CopyFrom(other.m_Sender);
  m_MsgID = other.m_MsgID;
  m_Number = other.m_Number;
  m_SenderID = other.m_SenderID;
  m_Time = other.m_Time;
  m_Options = other.m_Options;
  if (other.m_HasResponses) m_Responses.CopyFrom(other.m_Responses);
}

void CInMessage::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(2);
  ar.WriteWord(m_New ? 1 : 0);
  ar.WriteObject(GetResponses());
  ar.WriteObject(&m_Sender);
  ar.WriteString(m_MsgID);
  ar.WriteString(m_Text);
  ar.WriteLong(m_Number);
  ar.WriteString(m_SenderID);
  ar.WriteTime(m_Time);
  ar.WriteDword(m_Options);
}

// Version 2 has the new flag right after the version byte, version 1 has it at the end; with
// another version it is not read and keeps its current value.
void CInMessage::Serialize(ArchiveReader& ar) {
  BYTE version = ar.ReadByte();
  if (version == 2) m_New = ar.ReadWord() != 0;
  m_HasResponses = ar.ReadPart(m_Responses);
  if (!ar.ReadInto(m_Sender)) m_Sender.CopyFrom(CAddress());
  ar.ReadString(m_MsgID);
  ar.ReadString(m_Text);
  m_Number = ar.ReadLong();
  ar.ReadString(m_SenderID);
  m_Time = ar.ReadTime();
  m_Options = ar.ReadDword();
  if (version == 1) m_New = ar.ReadWord() != 0;
}

VARIANT CInMessage::GetTimeAsDate() const { return TimeAsDate(m_Time); }
QString CInMessage::ToMultiLineText() const { return ::ToMultiLineText(GetText()); }
QString CInMessage::ToSingleLineText() const { return ::ToSingleLineText(GetText()); }
QString CInMessage::GetTimeText() const { return TimeText(m_Time); }
QString CInMessage::GetSortKey() const { return SortKey(m_Time); }
