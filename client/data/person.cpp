#include "data/person.h"

#include "data/address.h"
#include "data/archive.h"

const ClassInfo CPerson::classInfo = {"CPerson", 2, kClassPerson,
                                      [] { return std::unique_ptr<CObject>(new CPerson); }};

CPerson::CPerson() : m_Addresses(std::make_unique<CObList>()) {}

CPerson::CPerson(const CPerson& other) : CVorData() { CopyFrom(other); }

void CPerson::CopyFrom(const CPerson& other) {
  ResetVorData();
  m_Name = other.m_Name;
  m_Kind = other.m_Kind;
  m_Addresses = CopyList<CAddress>(other.m_Addresses.get());
}

CObList& CPerson::Addresses() {
  if (!m_Addresses) m_Addresses = std::make_unique<CObList>();
  return *m_Addresses;
}

void CPerson::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(0);
  ar.WriteLong(m_Kind);
  ar.WriteString(m_Name);
  ar.WriteObject(m_Addresses.get());
}

void CPerson::Serialize(ArchiveReader& ar) {
  m_Addresses.reset();
  ar.ReadByte();  // version, any value
  m_Kind = ar.ReadLong();
  m_Name = ar.ReadString();
  m_Addresses = ar.ReadList(kClassAddress);
}
