// Record texts in the program's multi-line edits: line breaks are single LFs there and count as two
// characters, as they go out as CR LF.
#pragma once
#include <QString>

// A record's text as its multi-line edit holds it: every break one LF.
QString EditorText(const QString& recordText);
// The length a page's text counts for: a line break counts 2.
int CountedLength(const QString& editorText);
