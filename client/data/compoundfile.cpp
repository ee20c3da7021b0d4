#include "data/compoundfile.h"

#include <memory>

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

QString TakeError(GError*& err, const QString& fallback) {
  QString text = err ? QString::fromUtf8(err->message) : fallback;
  if (err) g_error_free(err);
  err = nullptr;
  return text;
}

void InitOnce() {
  static const bool done = [] {
    gsf_init();
    return true;
  }();
  (void)done;
}

}  // namespace

std::optional<std::string> ReadContents(const QString& path, QString& error) {
  InitOnce();
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = QStringLiteral("%1 is not a readable file").arg(path);
    return std::nullopt;
  }
  GError* err = nullptr;
  GPtr<GsfInput> input(gsf_input_stdio_new(name.constData(), &err));
  if (!input) {
    error = TakeError(err, QStringLiteral("cannot open %1").arg(path));
    return std::nullopt;
  }
  GPtr<GsfInfile> infile(gsf_infile_msole_new(input.get(), &err));
  if (!infile) {
    TakeError(err, {});
    error = QStringLiteral("%1 is not a compound file").arg(path);
    return std::nullopt;
  }
  GPtr<GsfInput> stream(gsf_infile_child_by_name(infile.get(), kStreamName));
  if (!stream) {
    error = QStringLiteral("%1 has no stream \"Contents\"").arg(path);
    return std::nullopt;
  }
  gsf_off_t size = gsf_input_size(stream.get());
  if (size < 0 || static_cast<uint64_t>(size) > kMaxContents) {
    error = QStringLiteral("the stream \"Contents\" of %1 is too large").arg(path);
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !gsf_input_read(stream.get(), static_cast<size_t>(size), reinterpret_cast<guint8*>(bytes.data()))) {
    error = QStringLiteral("cannot read the stream \"Contents\" of %1").arg(path);
    return std::nullopt;
  }
  return bytes;
}

bool WriteContents(const QString& path, const std::string& contents, QString& error) {
  InitOnce();
  return ReplaceFile(
      path,
      [&contents](std::FILE* f, QString& err) {
        GPtr<GsfOutput> output(gsf_output_stdio_new_FILE("store", f, TRUE));
        GPtr<GsfOutfile> outfile(output ? gsf_outfile_msole_new(output.get()) : nullptr);
        if (!outfile) {
          err = QStringLiteral("cannot start a compound file");
          return false;
        }
        GPtr<GsfOutput> stream(gsf_outfile_new_child(outfile.get(), kStreamName, FALSE));
        bool ok = stream && gsf_output_write(stream.get(), contents.size(),
                                             reinterpret_cast<const guint8*>(contents.data()));
        if (stream) ok = gsf_output_close(stream.get()) && ok;
        ok = gsf_output_close(GSF_OUTPUT(outfile.get())) && ok;
        if (!gsf_output_is_closed(output.get())) ok = gsf_output_close(output.get()) && ok;
        if (!ok) err = QStringLiteral("cannot write the compound file");
        return ok;
      },
      error);
}

}  // namespace compoundfile
