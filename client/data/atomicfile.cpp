/*
 * Creates a uniquely named file in the target's folder, hands it to the caller's writer, flushes
 * it through to disk and renames it over the target; a failing step skips the later ones and ends
 * in removing the temporary file.
 */
#include "data/atomicfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

bool ReplaceFile(const QString& path, const std::function<bool(std::FILE*, QString&)>& write, QString& error) {
  if (path.isEmpty()) {
    error = QStringLiteral("no file name");
    return false;
  }
  const QByteArray target = QFile::encodeName(path);
  const QFileInfo info(path);
  std::string tmpl = QFile::encodeName(info.absolutePath()).toStdString() + "/." +
                     QFile::encodeName(info.fileName()).toStdString() + ".XXXXXX";
  int fd = mkstemp(tmpl.data());  // mode 0600
  if (fd < 0) {
    error = QStringLiteral("cannot create a file in %1: %2").arg(info.absolutePath(), ErrnoText());
    return false;
  }
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    // The text is taken before close and unlink, which may change errno.
    error = ErrnoText();
    close(fd);
    unlink(tmpl.c_str());
    return false;
  }
  bool ok = write(f, error);
  // fflush empties the stdio buffer into the descriptor first, because fsync covers only what the
  // kernel already has.
  if (ok && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) {
    error = ErrnoText();
    ok = false;
  }
  if (std::fclose(f) != 0 && ok) {
    error = ErrnoText();
    ok = false;
  }
  if (ok && std::rename(tmpl.c_str(), target.constData()) != 0) {
    error = QStringLiteral("cannot replace %1: %2").arg(path, ErrnoText());
    ok = false;
  }
  if (!ok) unlink(tmpl.c_str());
  return ok;
}
