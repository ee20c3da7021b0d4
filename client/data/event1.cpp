/*
 * Copies one delivery event and moves it to and from the archive; both Serialize methods must keep
 * the same field order, since fields are read back by position.
 */
#include "data/event1.h"

#include <ctime>

#include "data/archive.h"
#include "data/recordtext.h"

// The factory avoids the clock call of the default constructor, as reading sets the time.
const ClassInfo CEvent1::classInfo = {"CEvent1", 2, kClassEvent1,
                                      [] { return std::unique_ptr<CObject>(new CEvent1(ForReading{})); }};

CEvent1::CEvent1() : m_Time(std::time(nullptr)) {}

CEvent1::CEvent1(const CEvent1& other) : CVorData() { CopyFrom(other); }

void CEvent1::CopyFrom(const CEvent1& other) {
  ResetVorData();
  m_Type = other.m_Type;
  m_Reply = other.m_Reply;
  m_Recipient.CopyFrom(other.m_Recipient);
  m_Time = other.m_Time;
}

QString CEvent1::GetTimeText() const { return TimeText(m_Time); }

void CEvent1::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(0);
  // The type takes one byte, so values from 0 to 255 survive a round trip.
  ar.WriteByte(static_cast<BYTE>(m_Type));
  ar.WriteString(m_Reply);
  ar.WriteObject(&m_Recipient);
  ar.WriteTime(m_Time);
}

void CEvent1::Serialize(ArchiveReader& ar) {
  ar.ReadByte();  // version, any value
  m_Type = ar.ReadByte();
  ar.ReadString(m_Reply);
  if (!ar.ReadInto(m_Recipient)) m_Recipient.CopyFrom(CAddress());
  m_Time = ar.ReadTime();
}
