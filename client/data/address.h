// One address of a page or an address-book entry: a PIN or an e-mail address with its type.
#pragma once
#include "data/vordata.h"

class CAddress final : public CVorData {
 public:
  static const ClassInfo classInfo;
  static constexpr int32_t kDefaultMaxLength = 500;

  CAddress() = default;
  explicit CAddress(ForReading) {}
  // MaxLength from the "DefMsgLen" setting, 500 when absent.
  CAddress(int32_t type, const QString& address);
  CAddress(const CAddress& other) : CVorData() { CopyFrom(other); }
  CAddress& operator=(const CAddress&) = delete;
  void CopyFrom(const CAddress& other);

  const ClassInfo& GetRuntimeClass() const override { return classInfo; }
  void Serialize(ArchiveWriter& ar) const override;
  void Serialize(ArchiveReader& ar) override;

  QString GetAddress() const { return m_Address.ToQString(); }
  void SetAddress(const QString& a) { m_Address = a; }
  int32_t GetType() const { return m_Type; }
  void SetType(int32_t t) { m_Type = t; }
  QString GetUsageCode() const { return m_UsageCode.ToQString(); }
  void SetUsageCode(const QString& u) { m_UsageCode = u; }
  int32_t GetMaxLength() const { return m_MaxLength; }
  void SetMaxLength(int32_t n) { m_MaxLength = n; }

 private:
  int32_t m_Type = 1;
  int32_t m_MaxLength = kDefaultMaxLength;
  CompactString m_Address;
  CompactString m_UsageCode;
};
