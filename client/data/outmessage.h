// An outgoing page: text, options, recipients, reply addresses, custom responses and delivery events.
#pragma once
#include "data/vordata.h"
#include "zelcom.h"

class COutMessage final : public CVorData {
 public:
  static const ClassInfo classInfo;
  static constexpr DWORD kDefaultOptions = 0x12;  // normal priority, normal sensitivity

  COutMessage();
  explicit COutMessage(ForReading) {}
  // Copies take the current time and no events.
  COutMessage(const COutMessage& other);
  COutMessage& operator=(const COutMessage&) = delete;
  void CopyFrom(const COutMessage& other);

  const ClassInfo& GetRuntimeClass() const override { return classInfo; }
  void Serialize(ArchiveWriter& ar) const override;
  void Serialize(ArchiveReader& ar) override;

  DWORD GetOptions() const { return m_Options; }
  void SetOptions(DWORD o) { m_Options = o; }
  int32_t GetType() const { return m_Type; }
  void SetType(int32_t t) { m_Type = t; }
  QString GetText() const { return m_Text.ToQString(); }
  void SetText(const QString& t) { m_Text = t; }
  int32_t GetNumber() const { return m_Number; }
  void SetNumber(int32_t n) { m_Number = n; }
  int64_t GetTime() const { return m_Time; }
  void SetTime(int64_t t) { m_Time = t; }
  QString GetMsgID() const { return m_MsgID.ToQString(); }
  void SetMsgID(const QString& id) { m_MsgID = id; }
  // Lists and the array may be null after a read that stored null.
  CObList* GetEvents() const { return Has(kEvents) ? &m_Events : nullptr; }
  CStringArray* GetResponses() const { return Has(kResponses) ? &m_Responses : nullptr; }
  CObList* GetRecipients() const { return Has(kRecipients) ? &m_Recipients : nullptr; }
  CObList* GetReplyTo() const { return Has(kReplyTo) ? &m_ReplyTo : nullptr; }

  VARIANT GetTimeAsDate() const;
  QString ToMultiLineText() const;
  QString ToSingleLineText() const;
  QString GetTimeText() const;
  QString GetSortKey() const;
  QString GetNumberText() const;
  // The highest event type among the events, 0 without events; types outside 0..4 count as 0.
  int32_t GetOverallStatus() const;

 private:
  // The parts an archive may hold as null.
  enum Part : uint8_t { kEvents = 1, kResponses = 2, kRecipients = 4, kReplyTo = 8, kAllParts = 15 };
  bool Has(Part p) const { return (m_Parts & p) != 0; }
  void Keep(Part p, bool present) { m_Parts = static_cast<uint8_t>(present ? m_Parts | p : m_Parts & ~p); }
  void Reset();

  DWORD m_Options = kDefaultOptions;
  int32_t m_Type = 1;
  int32_t m_Number = 0;
  uint8_t m_Parts = kAllParts;
  int64_t m_Time = 0;
  CompactString m_Text;
  CompactString m_MsgID;
  // Handed out for change by the const getters.
  mutable CObList m_Events;
  mutable CObList m_Recipients;
  mutable CObList m_ReplyTo;
  mutable CStringArray m_Responses;
};
