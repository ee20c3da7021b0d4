// The message store's container: an OLE compound file whose stream "Contents" holds the archive.
#pragma once
#include <optional>
#include <string>

#include <QString>

namespace compoundfile {

// Upper bound on the "Contents" stream this program reads.
constexpr size_t kMaxContents = size_t{1} << 30;

// The bytes of the root stream "Contents"; nullopt with `error` set when the file is not a compound file,
// has no such stream, or cannot be read.
std::optional<std::string> ReadContents(const QString& path, QString& error);

// Writes a new compound file holding `contents` as its stream "Contents", replacing `path` only when the
// whole file has been written.
bool WriteContents(const QString& path, const std::string& contents, QString& error);

}  // namespace compoundfile
