/*
 * Reads and writes the stream "Contents" of an OLE compound file through libgsf, as a source or
 * sink for archives. Opening checks the file, the container and the stream in turn and returns a
 * source that keeps all three library objects alive. Writing runs inside ReplaceFile: the caller's
 * producer fills a StreamSink, then stream, container and output are closed in that order, and a
 * reported failure leaves the old file in place. ReadContents and the string overload of
 * WriteContents are whole-buffer forms of the same paths.
 */
#include "data/compoundfile.h"

#include <memory>
#include <stdexcept>

#include <QFile>
#include <gsf/gsf.h>
#include <sys/stat.h>

#include "data/atomicfile.h"

namespace compoundfile {
namespace {

constexpr const char* kStreamName = "Contents";

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over the error: frees it and nulls the caller's pointer so that it can be passed to
// another call.
QString TakeError(GError*& err, const QString& fallback) {
  QString text = err ? QString::fromUtf8(err->message) : fallback;
  if (err) g_error_free(err);
  err = nullptr;
  return text;
}

void InitOnce() {
  // The initialiser of a function-local static runs once, even when threads arrive together.
  static const bool done = [] {
    gsf_init();
    return true;
  }();
  (void)done;
}

// The stream "Contents" of an open compound file, with the file it lives in.
class ContentsStream final : public ArchiveSource {
 public:
  ContentsStream(QString path, GPtr<GsfInput> input, GPtr<GsfInfile> infile, GPtr<GsfInput> stream, size_t size)
      : path_(std::move(path)),
        input_(std::move(input)),
        infile_(std::move(infile)),
        stream_(std::move(stream)),
        size_(size) {}

  size_t Size() const override { return size_; }
  void Read(char* out, size_t n) override {
    // A request for no bytes returns without a library call, since a null result here counts as
    // failure.
    if (n && !gsf_input_read(stream_.get(), n, reinterpret_cast<guint8*>(out)))
      throw std::runtime_error(QStringLiteral("cannot read the stream \"Contents\" of %1").arg(path_).toStdString());
  }

 private:
  QString path_;
  // Members are destroyed in reverse order, so the stream goes before the container and the
  // container before the file.
  GPtr<GsfInput> input_;
  GPtr<GsfInfile> infile_;
  GPtr<GsfInput> stream_;
  size_t size_;
};

}  // namespace

std::unique_ptr<ArchiveSource> OpenContents(const QString& path, QString& error) {
  InitOnce();
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = QStringLiteral("%1 is not a readable file").arg(path);
    return nullptr;
  }
  GError* err = nullptr;
  GPtr<GsfInput> input(gsf_input_stdio_new(name.constData(), &err));
  if (!input) {
    error = TakeError(err, QStringLiteral("cannot open %1").arg(path));
    return nullptr;
  }
  GPtr<GsfInfile> infile(gsf_infile_msole_new(input.get(), &err));
  if (!infile) {
    // Called only to free the library's error; a fixed message is reported instead.
    TakeError(err, {});
    error = QStringLiteral("%1 is not a compound file").arg(path);
    return nullptr;
  }
  GPtr<GsfInput> stream(gsf_infile_child_by_name(infile.get(), kStreamName));
  if (!stream) {
    error = QStringLiteral("%1 has no stream \"Contents\"").arg(path);
    return nullptr;
  }
  gsf_off_t size = gsf_input_size(stream.get());
  // The limit also bounds the buffer that ReadContents allocates from this size before reading
  // anything.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxContents) {
    error = QStringLiteral("the stream \"Contents\" of %1 is too large").arg(path);
    return nullptr;
  }
  return std::make_unique<ContentsStream>(path, std::move(input), std::move(infile), std::move(stream),
                                          static_cast<size_t>(size));
}

std::optional<std::string> ReadContents(const QString& path, QString& error) {
  auto source = OpenContents(path, error);
  if (!source) return std::nullopt;
  std::string bytes(source->Size(), '\0');
  try {
    source->Read(bytes.data(), bytes.size());
  } catch (const std::runtime_error& e) {
    error = QString::fromStdString(e.what());
    return std::nullopt;
  }
  return bytes;
}

namespace {

// The stream being written; remembers a failed write, after which it takes no more.
class StreamSink final : public ArchiveSink {
 public:
  explicit StreamSink(GsfOutput* stream) : stream_(stream) {}
  void Write(std::string_view bytes) override {
    ok_ = ok_ && gsf_output_write(stream_, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
  }
  bool ok() const { return ok_; }

 private:
  GsfOutput* stream_;
  bool ok_ = true;
};

}  // namespace

bool WriteContents(const QString& path, const std::function<void(ArchiveSink&)>& produce, QString& error) {
  InitOnce();
  return ReplaceFile(
      path,
      [&produce](std::FILE* f, QString& err) {
        // TRUE keeps `f` open when the output closes: ReplaceFile still has to flush, sync and
        // close it.
        GPtr<GsfOutput> output(gsf_output_stdio_new_FILE("store", f, TRUE));
        GPtr<GsfOutfile> outfile(output ? gsf_outfile_msole_new(output.get()) : nullptr);
        if (!outfile) {
          err = QStringLiteral("cannot start a compound file");
          return false;
        }
        GPtr<GsfOutput> stream(gsf_outfile_new_child(outfile.get(), kStreamName, FALSE));
        bool ok = stream != nullptr;
        QString failure = QStringLiteral("cannot write the compound file");
        if (stream) {
          StreamSink sink(stream.get());
          try {
            produce(sink);
          } catch (const std::exception& e) {  // the old file stays; the temporary one goes
            failure = QString::fromLocal8Bit(e.what());
            ok = false;
          }
          // The close comes first in the condition so that it runs even after a failed write or an
          // exception from `produce`.
          ok = gsf_output_close(stream.get()) && sink.ok() && ok;
        }
        ok = gsf_output_close(GSF_OUTPUT(outfile.get())) && ok;
        // Closing the container may already have closed the output beneath it, so a second close
        // is avoided.
        if (!gsf_output_is_closed(output.get())) ok = gsf_output_close(output.get()) && ok;
        // An exception's text wins over the general message, which covers failed writes and
        // closes.
        if (!ok) err = failure;
        return ok;
      },
      error);
}

bool WriteContents(const QString& path, const std::string& contents, QString& error) {
  return WriteContents(path, [&contents](ArchiveSink& sink) { sink.Write(contents); }, error);
}

}  // namespace compoundfile
