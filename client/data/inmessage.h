// A received page: text, sender, sender ID, options, the responses it offers, and whether it is new.
#pragma once
#include "data/address.h"
#include "data/vordata.h"
#include "zelcom.h"

class CInMessage final : public CVorData {
 public:
  static const ClassInfo classInfo;

  CInMessage();
  explicit CInMessage(ForReading) : m_Sender(ForReading{}) {}
  // Copies keep the time and are new.
  CInMessage(const CInMessage& other);
  CInMessage& operator=(const CInMessage&) = delete;
  void CopyFrom(const CInMessage& other);

  const ClassInfo& GetRuntimeClass() const override { return classInfo; }
  void Serialize(ArchiveWriter& ar) const override;
  void Serialize(ArchiveReader& ar) override;

  bool IsNew() const { return m_New; }
  void SetNew(bool n) { m_New = n; }
  DWORD GetOptions() const { return m_Options; }
  void SetOptions(DWORD o) { m_Options = o; }
  QString GetMsgID() const { return m_MsgID.ToQString(); }
  void SetMsgID(const QString& id) { m_MsgID = id; }
  QString GetText() const { return m_Text.ToQString(); }
  void SetText(const QString& t) { m_Text = t; }
  // Never null: a sender stored as null reads as an empty address.
  CAddress* GetSender() const { return &m_Sender; }
  int32_t GetNumber() const { return m_Number; }
  void SetNumber(int32_t n) { m_Number = n; }
  QString GetSenderID() const { return m_SenderID.ToQString(); }
  void SetSenderID(const QString& id) { m_SenderID = id; }
  int64_t GetTime() const { return m_Time; }
  void SetTime(int64_t t) { m_Time = t; }
  // May be null after a read that stored null.
  CStringArray* GetResponses() const { return m_HasResponses ? &m_Responses : nullptr; }

  VARIANT GetTimeAsDate() const;
  QString ToMultiLineText() const;
  QString ToSingleLineText() const;
  QString GetTimeText() const;
  QString GetSortKey() const;

 private:
  void Reset();

  bool m_New = true;
  bool m_HasResponses = true;  // an archive may hold null responses
  DWORD m_Options = 0;
  int32_t m_Number = 0;
  int64_t m_Time = 0;
  CompactString m_MsgID;
  CompactString m_Text;
  CompactString m_SenderID;
  // Handed out for change by the const getters.
  mutable CAddress m_Sender;
  mutable CStringArray m_Responses;
};
