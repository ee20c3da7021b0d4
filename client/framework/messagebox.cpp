/*
 * Converts text and caption to code page 1252 and shows them without an owner window.
 */
#include "framework/messagebox.h"

#include "data/cp1252text.h"
#include "data/document.h"
#include "zelhooks.h"

int32_t AppMessageBox(const QString& text, DWORD type, const QString& caption) {
  return ::MessageBox(0, ToCp1252(text).c_str(), ToCp1252(caption.isEmpty() ? kAppName : caption).c_str(), type);
}
