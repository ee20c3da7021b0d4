/*
 * Copies an address and moves it to and from an archive, in a record that opens with a version
 * byte so that older layouts stay readable.
 */
#include "data/address.h"

#include "data/archive.h"
#include "data/profile.h"

const ClassInfo CAddress::classInfo = {"CAddress", 2, kClassAddress,
                                       [] { return std::unique_ptr<CObject>(new CAddress(ForReading{})); }};

CAddress::CAddress(int32_t type, const QString& address)
    : m_Type(type),
      m_MaxLength(AppProfile().GetInt(kSectionAddressBook, kEntryDefMsgLen, kDefaultMaxLength)),
      m_Address(address) {}

void CAddress::CopyFrom(const CAddress& other) {
  ResetVorData();
  m_Address = other.m_Address;
  m_Type = other.m_Type;
  m_UsageCode = other.m_UsageCode;
  m_MaxLength = other.m_MaxLength;
}

void CAddress::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(2);
  ar.WriteLong(m_MaxLength);
  ar.WriteString(m_UsageCode);
  ar.WriteString(m_Address);
  // The type takes one byte, so only values from 0 to 255 come back unchanged.
  ar.WriteByte(static_cast<BYTE>(m_Type));
}

void CAddress::Serialize(ArchiveReader& ar) {
  BYTE version = ar.ReadByte();
  // This default stands for records without a stored length: version 1 has only the usage code
  // before the address.
  m_MaxLength = ar.DefMsgLen();
  if (version == 2) {
    m_MaxLength = ar.ReadLong();
    ar.ReadString(m_UsageCode);
  } else if (version == 1) {
    ar.ReadString(m_UsageCode);
  } else {
    m_UsageCode.Clear();
  }
  ar.ReadString(m_Address);
  m_Type = ar.ReadByte();
}
