#include "data/event1.h"

#include <ctime>

#include "data/archive.h"
#include "data/recordtext.h"

const ClassInfo CEvent1::classInfo = {"CEvent1", 2, kClassEvent1,
                                      [] { return std::unique_ptr<CObject>(new CEvent1); }};

CEvent1::CEvent1() : m_Recipient(std::make_unique<CAddress>()), m_Time(std::time(nullptr)) {}

CEvent1::CEvent1(const CEvent1& other) : CVorData(), m_Time(0) { CopyFrom(other); }

void CEvent1::CopyFrom(const CEvent1& other) {
  ResetVorData();
  m_Type = other.m_Type;
  m_Reply = other.m_Reply;
  m_Recipient = std::make_unique<CAddress>(*other.m_Recipient);
  m_Time = other.m_Time;
}

QString CEvent1::GetTimeText() const { return TimeText(m_Time); }

void CEvent1::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(0);
  ar.WriteByte(static_cast<BYTE>(m_Type));
  ar.WriteString(m_Reply);
  ar.WriteObject(m_Recipient.get());
  ar.WriteTime(m_Time);
}

void CEvent1::Serialize(ArchiveReader& ar) {
  m_Recipient.reset();
  ar.ReadByte();  // version, any value
  m_Type = ar.ReadByte();
  m_Reply = ar.ReadString();
  m_Recipient = ar.Read<CAddress>();
  if (!m_Recipient) m_Recipient = std::make_unique<CAddress>();
  m_Time = ar.ReadTime();
}
