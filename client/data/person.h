// An address-book entry: an individual or an address list, with its name and addresses.
#pragma once
#include "data/vordata.h"

class CPerson final : public CVorData {
 public:
  static const ClassInfo classInfo;
  enum : int32_t { kIndividual = 0, kList = 1 };

  CPerson() = default;
  explicit CPerson(ForReading) {}
  CPerson(const CPerson& other);
  CPerson& operator=(const CPerson&) = delete;
  void CopyFrom(const CPerson& other);

  const ClassInfo& GetRuntimeClass() const override { return classInfo; }
  void Serialize(ArchiveWriter& ar) const override;
  void Serialize(ArchiveReader& ar) override;

  int32_t GetKind() const { return m_Kind; }
  void SetKind(int32_t k) { m_Kind = k; }
  QString GetName() const { return m_Name.ToQString(); }
  void SetName(const QString& n) { m_Name = n; }
  // May be null after a read that stored null.
  CObList* GetAddresses() const { return m_HasAddresses ? &m_Addresses : nullptr; }
  // The address list, created when missing.
  CObList& Addresses();

 private:
  int32_t m_Kind = kIndividual;
  bool m_HasAddresses = true;  // an archive may hold a null list
  CompactString m_Name;
  mutable CObList m_Addresses;  // handed out for change by the const getter
};
