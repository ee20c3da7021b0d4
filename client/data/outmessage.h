// An outgoing page: text, options, recipients, reply addresses, custom responses and delivery events.
#pragma once
#include <memory>

#include "data/vordata.h"
#include "zelcom.h"

class COutMessage final : public CVorData {
 public:
  static const ClassInfo classInfo;
  static constexpr DWORD kDefaultOptions = 0x12;  // normal priority, normal sensitivity

  COutMessage();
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
  QString GetText() const { return m_Text; }
  void SetText(const QString& t) { m_Text = t; }
  int32_t GetNumber() const { return m_Number; }
  void SetNumber(int32_t n) { m_Number = n; }
  int64_t GetTime() const { return m_Time; }
  void SetTime(int64_t t) { m_Time = t; }
  QString GetMsgID() const { return m_MsgID; }
  void SetMsgID(const QString& id) { m_MsgID = id; }
  // Lists and the array may be null after a read that stored null.
  CObList* GetEvents() const { return m_Events.get(); }
  CStringArray* GetResponses() const { return m_Responses.get(); }
  CObList* GetRecipients() const { return m_Recipients.get(); }
  CObList* GetReplyTo() const { return m_ReplyTo.get(); }

  VARIANT GetTimeAsDate() const;
  QString ToMultiLineText() const;
  QString ToSingleLineText() const;
  QString GetTimeText() const;
  QString GetSortKey() const;
  QString GetNumberText() const;
  // The highest event type among the events, 0 without events; types outside 0..4 count as 0.
  int32_t GetOverallStatus() const;

 private:
  void Reset();

  DWORD m_Options;
  int32_t m_Type;
  QString m_Text;
  int32_t m_Number;
  std::unique_ptr<CObList> m_Events;
  std::unique_ptr<CStringArray> m_Responses;
  int64_t m_Time;
  std::unique_ptr<CObList> m_Recipients;
  std::unique_ptr<CObList> m_ReplyTo;
  QString m_MsgID;
};
