// One delivery event of a sent page: its type, reply text, recipient and time.
#pragma once
#include "data/address.h"
#include "data/vordata.h"

class CEvent1 final : public CVorData {
 public:
  static const ClassInfo classInfo;
  // Event types: 0 none, 1 submitted, 2 delivered, 3 read, 4 replied.
  static constexpr int32_t kHighestType = 4;

  CEvent1();
  explicit CEvent1(ForReading) : m_Recipient(ForReading{}) {}
  CEvent1(const CEvent1& other);
  CEvent1& operator=(const CEvent1&) = delete;
  void CopyFrom(const CEvent1& other);

  const ClassInfo& GetRuntimeClass() const override { return classInfo; }
  void Serialize(ArchiveWriter& ar) const override;
  void Serialize(ArchiveReader& ar) override;

  int32_t GetType() const { return m_Type; }
  void SetType(int32_t t) { m_Type = t; }
  QString GetReply() const { return m_Reply.ToQString(); }
  void SetReply(const QString& r) { m_Reply = r; }
  // Never null: a recipient stored as null reads as an empty address.
  CAddress* GetRecipient() const { return &m_Recipient; }
  int64_t GetTime() const { return m_Time; }
  void SetTime(int64_t t) { m_Time = t; }
  QString GetTimeText() const;

 private:
  int32_t m_Type = 0;
  CompactString m_Reply;
  int64_t m_Time = 0;
  mutable CAddress m_Recipient;  // handed out for change by the const getter, as the other records' parts
};
