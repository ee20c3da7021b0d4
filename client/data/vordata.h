// Common base of the client's records: a flags word and a status text, neither archived.
#pragma once
#include <memory>

#include "data/cobject.h"

class CVorData : public CObject {
 public:
  enum : DWORD { kFlagExpanded = 1, kFlagSelected = 2, kFlagStatusText = 4 };

  virtual void SetStatusText(const QString& text) {
    Marks& m = MarksForWrite();
    m.statusText = text;
    m.flags |= kFlagStatusText;
  }
  virtual void SetFlags(DWORD flags) {
    if (flags || m_Marks) MarksForWrite().flags = flags;
  }
  virtual QString GetStatusText() const { return m_Marks ? m_Marks->statusText : QString(); }
  virtual DWORD GetFlags() const { return m_Marks ? m_Marks->flags : 0; }
  virtual void ClearStatusText() {
    if (!m_Marks) return;
    m_Marks->flags &= ~DWORD{kFlagStatusText};
    m_Marks->statusText.clear();
  }

 protected:
  CVorData() = default;
  // A copy never takes the source's flags or status text.
  CVorData(const CVorData&) : CObject() {}
  CVorData& operator=(const CVorData&) = delete;
  void ResetVorData() { m_Marks.reset(); }

 private:
  // What the windows mark on a record; few records carry any, so the rest keep only a null pointer.
  struct Marks {
    DWORD flags = 0;
    QString statusText;
  };
  Marks& MarksForWrite() {
    if (!m_Marks) m_Marks = std::make_unique<Marks>();
    return *m_Marks;
  }

  std::unique_ptr<Marks> m_Marks;
};
