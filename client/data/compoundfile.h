// The message store's container: an OLE compound file whose stream "Contents" holds the archive.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "data/archive.h"

namespace compoundfile {

// Upper bound on the "Contents" stream this program reads.
constexpr size_t kMaxContents = size_t{1} << 30;

// The root stream "Contents" to be read in pieces; null with `error` set as ReadContents says. A piece that
// cannot be read throws std::runtime_error.
std::unique_ptr<ArchiveSource> OpenContents(const QString& path, QString& error);

// The bytes of the root stream "Contents"; nullopt with `error` set when the file is not a compound file,
// has no such stream, or cannot be read.
std::optional<std::string> ReadContents(const QString& path, QString& error);

// Writes a new compound file holding `contents` as its stream "Contents", replacing `path` only when the
// whole file has been written.
bool WriteContents(const QString& path, const std::string& contents, QString& error);
// The same with the stream's bytes written by `produce` to the sink it is given.
bool WriteContents(const QString& path, const std::function<void(ArchiveSink&)>& produce, QString& error);

}  // namespace compoundfile
