// The engine's process-wide error record: the first failing HRESULT and the first text since the last clear.
#pragma once
#include <optional>
#include <string>

#include "zelcom.h"

// Remembers a failure; code and text each stay the first one recorded since the last clear.
void RecordError(HRESULT hr, const OLECHAR* text = nullptr);
// The recorded code, 0 when none.
HRESULT GetRecordedErrorCode();
// A new copy of the recorded text, or a new "Failed." when none; the caller frees it.
BSTR GetRecordedErrorText();
void ClearRecordedError();

// Keeps the running operation's record while outside code (a callback, the pumped message queue) runs:
// what the engine calls made meanwhile record is theirs, and the kept record is back when the scope ends.
class KeptErrorRecord {
 public:
  KeptErrorRecord();
  ~KeptErrorRecord();
  KeptErrorRecord(const KeptErrorRecord&) = delete;
  KeptErrorRecord& operator=(const KeptErrorRecord&) = delete;

 private:
  HRESULT code_;
  std::optional<std::u16string> text_;
};

// Records hr (when it fails) without a text and hands it back, for the "record and return" paths.
inline HRESULT Recorded(HRESULT hr) {
  if (FAILED(hr)) RecordError(hr);
  return hr;
}

// Records the failure hr with its text and hands it back.
inline HRESULT Refuse(HRESULT hr, const OLECHAR* text = nullptr) {
  RecordError(hr, text);
  return hr;
}
