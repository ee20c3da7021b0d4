// Feeds arbitrary bytes as a ".pag" file to the compound-file reader and the store's archive reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include <QString>
#include <glib.h>

#include "data/archive.h"
#include "data/compoundfile.h"
#include "data/messagestore.h"
#include "data/profile.h"

// libgsf 1.14.50 loses a few directory entries of some damaged files; that is its own leak, not ours.
// Full stacks, so that the suppression sees libgsf in them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgsf-1.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// libgsf warns about each damaged structure on standard error; at fuzzing speed that is most of the work.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryProfile settings;
  SetAppProfile(&settings);
  int fd = memfd_create("pag", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    QString error;
    if (auto contents = compoundfile::ReadContents(QString::fromLatin1(path), error)) {
      try {
        ReadStoreContents(*contents);
      } catch (const ArchiveError&) {
      }
    }
  }
  close(fd);
  return 0;
}
