/*
 * Keeps one static record that all the functions share; code and text fill separately, so a text
 * can arrive later than its code.
 */
#include "errorstore.h"

namespace {

struct ErrorRecord {
  HRESULT code = 0;
  std::optional<std::u16string> text;
};

ErrorRecord& Record() {
  static ErrorRecord record;
  return record;
}

}  // namespace

void RecordError(HRESULT hr, const OLECHAR* text) {
  ErrorRecord& r = Record();
  // A success code can still be replaced, while a negative one already held blocks later codes.
  if (r.code >= 0) r.code = hr;
  if (!r.text && text && *text) r.text.emplace(text);
}

HRESULT GetRecordedErrorCode() { return Record().code; }

BSTR GetRecordedErrorText() {
  const ErrorRecord& r = Record();
  return SysAllocString(r.text ? r.text->c_str() : u"Failed.");
}

KeptErrorRecord::KeptErrorRecord() : code_(Record().code), text_(Record().text) {}

KeptErrorRecord::~KeptErrorRecord() {
  ErrorRecord& r = Record();
  r.code = code_;
  r.text = std::move(text_);
}

void ClearRecordedError() {
  ErrorRecord& r = Record();
  r.code = 0;
  r.text.reset();
}
