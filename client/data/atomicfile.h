// Replacing a file safely: the new content goes to a temporary file in the same folder, renamed over the old.
#pragma once
#include <cstdio>
#include <functional>

#include <QString>

// Calls `write` with a private temporary file beside `path`; when it succeeds and the data reach the disk,
// the temporary file replaces `path`. On any failure the old file is left as it was and `error` says why.
bool ReplaceFile(const QString& path, const std::function<bool(std::FILE*, QString&)>& write, QString& error);
