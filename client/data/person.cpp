/*
 * Copies and archives an address-book entry; m_HasAddresses keeps a null address list apart from
 * an empty one through reading and writing.
 */
#include "data/person.h"

#include "data/address.h"
#include "data/archive.h"

const ClassInfo CPerson::classInfo = {"CPerson", 2, kClassPerson,
                                      [] { return std::unique_ptr<CObject>(new CPerson(ForReading{})); }};

CPerson::CPerson(const CPerson& other) : CVorData() { CopyFrom(other); }

void CPerson::CopyFrom(const CPerson& other) {
  ResetVorData();
  // Copying onto itself must stop before RemoveAll, which would empty the source too.
  if (&other == this) return;
  m_Name = other.m_Name;
  m_Kind = other.m_Kind;
  m_HasAddresses = true;
  m_Addresses.RemoveAll();
  AppendCopies<CAddress>(m_Addresses, other.GetAddresses());
}

// For callers about to add entries: once the flag is set, GetAddresses and the next write see the
// list.
CObList& CPerson::Addresses() {
  m_HasAddresses = true;
  return m_Addresses;
}

void CPerson::Serialize(ArchiveWriter& ar) const {
  ar.WriteByte(0);
  ar.WriteLong(m_Kind);
  ar.WriteString(m_Name);
  ar.WriteObject(GetAddresses());
}

void CPerson::Serialize(ArchiveReader& ar) {
  ar.ReadByte();  // version, any value
  m_Kind = ar.ReadLong();
  ar.ReadString(m_Name);
  m_HasAddresses = ar.ReadPart(m_Addresses, kClassAddress);
}
