// Common base of the client's records: a flags word and a status text, neither archived.
#pragma once
#include "data/cobject.h"

class CVorData : public CObject {
 public:
  enum : DWORD { kFlagExpanded = 1, kFlagSelected = 2, kFlagStatusText = 4 };

  virtual void SetStatusText(const QString& text) {
    m_StatusText = text;
    m_Flags |= kFlagStatusText;
  }
  virtual void SetFlags(DWORD flags) { m_Flags = flags; }
  virtual QString GetStatusText() const { return m_StatusText; }
  virtual DWORD GetFlags() const { return m_Flags; }
  virtual void ClearStatusText() {
    m_Flags &= ~DWORD{kFlagStatusText};
    m_StatusText.clear();
  }

 protected:
  CVorData() = default;
  // A copy never takes the source's flags or status text.
  CVorData(const CVorData&) : CObject() {}
  CVorData& operator=(const CVorData&) = delete;
  void ResetVorData() {
    m_Flags = 0;
    m_StatusText.clear();
  }

 private:
  DWORD m_Flags = 0;
  QString m_StatusText;
};
