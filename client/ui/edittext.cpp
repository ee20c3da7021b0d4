/*
 * Converts record text to the LF-only form of the edits and counts "a\nb" as 4, three characters
 * plus one for the break.
 */
#include "ui/edittext.h"

#include "data/recordtext.h"

QString EditorText(const QString& recordText) {
  QString text = ToMultiLineText(recordText);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

int CountedLength(const QString& editorText) {
  return static_cast<int>(editorText.size() + editorText.count(u'\n'));
}
