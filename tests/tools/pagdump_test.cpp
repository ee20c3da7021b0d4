// pagdump refuses what is not a regular file of at most the client's size, at once and without reading it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "data/compoundfile.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  bool ended = false;  // within the time allowed
  int status = -1;
  std::string output;  // standard output and error
};

class PagdumpRefusals : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // Runs pagdump on path; one that has not ended after a generous real-time limit is killed.
  ToolRun Pagdump(const std::string& path) {
    const std::string out = (dir_ / "output").string();
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(PAGDUMP_PATH, PAGDUMP_PATH, path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ToolRun r;
    int status = 0;
    for (int i = 0; i < 2000 && !r.ended; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) r.ended = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!r.ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = zeltest::ReadFile(out);
    return r;
  }

  zeltest::TempDir temp_{"pagdump"};
  const fs::path& dir_ = temp_.Path();
};

TEST_F(PagdumpRefusals, OnlyRegularFilesWithinTheClientsSizeAreRead) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: one byte more than the client reads, without the disk space.
  const std::string big = (dir_ / "big.adr").string();
  {
    int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(compoundfile::kMaxContents + 1)), 0);
    close(fd);
  }
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {fifo, "not a regular file"},          // would wait for a writer
      {"/dev/zero", "not a regular file"},   // would grow without end
      {dir_.string(), "not a regular file"},
      {big, "too large for an address book"},
      {(dir_ / "missing").string(), "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ToolRun r = Pagdump(c.path);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.rfind("pagdump: " + c.path + ": " + c.reason, 0), 0u) << r.output;
  }
}

}  // namespace
