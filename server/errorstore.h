// The engine's process-wide error record: the first failing HRESULT and the first text since the last clear.
#pragma once
#include "zelcom.h"

// Remembers a failure; code and text each stay the first one recorded since the last clear.
void RecordError(HRESULT hr, const OLECHAR* text = nullptr);
// The recorded code, 0 when none.
HRESULT GetRecordedErrorCode();
// A new copy of the recorded text, or a new "Failed." when none; the caller frees it.
BSTR GetRecordedErrorText();
void ClearRecordedError();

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
