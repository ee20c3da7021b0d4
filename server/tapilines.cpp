/*
 * Wraps a cZelTapi object in functions that check their arguments and turn its statuses into
 * HRESULTs. InitTapiLines builds the object and FreeTapiLines destroys it; the calls between take
 * a line index that is checked against the current line count. Names and identifiers are read by
 * index directly, while the configuration calls first make the line the object's selected one, and
 * that selection remains after they return.
 */
#include "tapilines.h"

#include <memory>
#include <new>

#include "convert.h"
#include "devices/zeltapidev.h"
#include "enginemodule.h"
#include "errorstore.h"
#include "statusmap.h"

namespace {

constexpr uint32_t kNameBuffer = 128;

// A line index is taken only from 0 to below the count.
bool KnownLine(cZelTapi* lines, LONG line) {
  return line >= 0 && static_cast<uint32_t>(line) < lines->GetNumLines();
}

// The line made the object's selected line, for the configuration calls.
bool SelectLine(cZelTapi* lines, LONG line) {
  // The null test must come first, since KnownLine dereferences lines.
  return lines && KnownLine(lines, line) && lines->PutLine(static_cast<uint32_t>(line)) == ZEL_OK;
}

// Reads the selected line's configuration into a new buffer.
bool ReadConfig(cZelTapi* lines, std::unique_ptr<uint8_t[]>& buffer, uint32_t& size) {
  if (lines->GetDevConfigSize(&size) != ZEL_OK) return false;
  // A size of 0 still gets a one-byte buffer, while the size passed on stays 0.
  buffer.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  return buffer && lines->GetDevConfig(buffer.get(), size) == ZEL_OK;
}

}  // namespace

HRESULT CreateTapiLines(cZelTapi** lines) { return InitTapiLines(lines); }

HRESULT InitTapiLines(cZelTapi** lines) {
  if (!lines) return Recorded(E_INVALIDARG);
  *lines = nullptr;
  auto* t = new (std::nothrow) cZelTapi(EngineModule());
  if (!t) return Recorded(E_OUTOFMEMORY);
  const ZelStatus s = t->Initialize();
  // A machine without modem lines keeps its object. On any other failure it is deleted and *lines
  // stays null, because the pointer is handed over only after this test.
  if (s != ZEL_OK && s != ZEL_TAPI_NO_MODEM_LINES_INSTALLED) {
    delete t;
    return ErrorToHresult(s);
  }
  *lines = t;
  return S_OK;
}

void FreeTapiLines(cZelTapi** lines) {
  if (!lines) return;
  // Deleting null does nothing, so freeing the same variable twice is harmless once it has been
  // reset.
  delete *lines;
  *lines = nullptr;
}

HRESULT GetLineCount(cZelTapi* lines, LONG* count) {
  if (!lines || !count) return Recorded(E_INVALIDARG);
  *count = static_cast<LONG>(lines->GetNumLines());
  return S_OK;
}

HRESULT GetLineDesc(cZelTapi* lines, LONG line, BSTR* name) {
  if (!lines || !name || !KnownLine(lines, line)) return Recorded(E_INVALIDARG);
  // Zero-filled, so the conversion below finds a terminated string even if nothing is written to
  // it.
  char text[kNameBuffer] = {};
  uint32_t id = 0;
  HRESULT hr = ErrorToHresult(lines->GetLineInfo(static_cast<uint32_t>(line), text, kNameBuffer, &id));
  if (FAILED(hr)) return hr;
  *name = SysAllocString(AnsiToWide(text));
  return *name ? S_OK : Recorded(E_OUTOFMEMORY);
}

HRESULT GetLineId(cZelTapi* lines, LONG line, LONG* id) {
  if (!lines || !id || !KnownLine(lines, line)) return Recorded(E_INVALIDARG);
  uint32_t value = 0;
  // No name buffer is passed, as only the identifier is wanted. One above 0x7FFFFFFF comes out
  // negative, and FindTapiLine casts it back: 0xFFFFFFFE becomes -2 and then 0xFFFFFFFE again.
  HRESULT hr = ErrorToHresult(lines->GetLineInfo(static_cast<uint32_t>(line), nullptr, 0, &value));
  if (SUCCEEDED(hr)) *id = static_cast<LONG>(value);
  return hr;
}

HRESULT FindTapiLine(cZelTapi* lines, LONG id, LONG* index) {
  // S_OK says only that the search ran; its outcome is whatever FindLine puts in *index.
  if (!lines || !index) return Recorded(E_INVALIDARG);
  *index = lines->FindLine(static_cast<uint32_t>(id));
  return S_OK;
}

HRESULT GetLineConfig(cZelTapi* lines, LONG line, uint8_t** buffer, uint32_t* size) {
  if (!buffer || !size || !SelectLine(lines, line)) return Recorded(E_INVALIDARG);
  *buffer = nullptr;
  // Owns the bytes until the read has succeeded. On a failed read *buffer is null, but *size may
  // already have changed.
  std::unique_ptr<uint8_t[]> bytes;
  if (!ReadConfig(lines, bytes, *size)) return Recorded(E_OUTOFMEMORY);
  *buffer = bytes.release();
  return S_OK;
}

HRESULT SetLineConfig(cZelTapi* lines, LONG line, const uint8_t* data, LONG size) {
  if (!data || size <= 0 || !SelectLine(lines, line)) return Recorded(E_INVALIDARG);
  return lines->SetDevConfig(data, static_cast<uint32_t>(size)) == ZEL_OK ? S_OK : Recorded(E_OUTOFMEMORY);
}

HRESULT EditLineConfig(cZelTapi* lines, LONG line, uint32_t window) {
  if (!SelectLine(lines, line)) return Recorded(E_INVALIDARG);
  // One buffer serves the whole round trip: ReadConfig fills it, the dialog edits it in place, and
  // the same number of bytes is written back.
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  if (!ReadConfig(lines, bytes, size)) return E_OUTOFMEMORY;
  // A cancelled dialog leaves the buffer as it was: the old configuration goes back.
  lines->ConfigDialog(bytes.get(), size, window);
  lines->SetDevConfig(bytes.get(), size);
  return S_OK;
}
