// Writes well-formed ".pag" files for fuzz_compoundfile to start from: random bytes seldom make a
// compound file, so without them the fuzzer never reaches the stream or the archive inside it.
#include <cstdio>
#include <filesystem>

#include <QString>

#include "data/compoundfile.h"
#include "golden.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_pag SEEDS_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "fuzz_compoundfile";
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    const std::string& contents;
  } seeds[] = {{"empty.pag", kEmptyStore}, {"full.pag", kFullStore}};
  for (const auto& s : seeds) {
    QString error;
    if (!compoundfile::WriteContents(QString::fromStdString((dir / s.name).string()), s.contents, error)) {
      std::fprintf(stderr, "seed_pag: %s: %s\n", s.name, error.toUtf8().constData());
      return 1;
    }
  }
  return 0;
}
