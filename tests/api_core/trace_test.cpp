/*
 * Checks the port trace, which prints traffic as hex and text in lines of 16 bytes, and the
 * function that opens its file. Formatting tests run against an in-memory stream, so whole outputs
 * can be compared. File tests use a temporary directory and look at the contents afterwards,
 * because a refused file must also stay untouched. In both, the trace is closed before its stream,
 * since closing completes the last line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "link/zeltrace.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

class TraceFile : public ::testing::Test {
 protected:
  // Without a directory the file names below would point elsewhere, so the test stops here.
  void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }

  std::string Path(const char* name) const { return temp_.File(name); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // file is opened again.
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string Get(const std::string& path) { return zeltest::ReadFile(path); }

  zeltest::TempDir temp_{"zeltrace"};
};

// Traces into an in-memory file and returns the text.
template <typename Fn>
std::string Capture(Fn fn) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  PortTrace trace;
  PortTrace::Init(&trace, file);
  fn(trace);
  // Completes a partly filled line, so it must run while the stream is still open.
  PortTrace::Close(&trace);
  // The buffer and its size are reliable only after a flush or close, and the buffer then belongs
  // to the caller, who releases it with free.
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(PortTrace, TwentySentThenThreeReceived) {
  std::string text = Capture([](PortTrace& t) {
    // Sixteen bytes fill the first line and four go to the second. There 12 unused columns and one
    // separating column make the 13 * 3 spaces expected below. Bytes that cannot be printed show
    // as dots.
    PortTrace::Write(&t, 'S', "0123456789ABCDEF\x01\x7f\x80\xff", 20);
    PortTrace::Write(&t, 'R', "xyz", 3);
  });
  EXPECT_EQ(text,
            "\n"
            " S  30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46    0123456789ABCDEF\n"
            " S   1 7f 80 ff " + std::string(13 * 3, ' ') + "....\n"
            "\n"
            " R  78 79 7a " + std::string(14 * 3, ' ') + "xyz\n");
}

TEST(PortTrace, IgnoresNullTraceMissingFileAndClosedTrace) {
  PortTrace::Write(nullptr, 'S', "a", 1);
  PortTrace::Close(nullptr);
  PortTrace unbound;
  PortTrace::Init(&unbound, nullptr);
  PortTrace::Write(&unbound, 'S', "a", 1);
  EXPECT_EQ(unbound.count, 0);

  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  PortTrace trace;
  PortTrace::Init(&trace, file);
  PortTrace::Write(&trace, 'S', "ab", 2);
  PortTrace::Close(&trace);
  // This direction marks a trace as closed, and it is why the write below is dropped although a
  // file is set again.
  EXPECT_EQ(trace.direction, '?');
  trace.file = file;  // even with a file again, a closed trace writes nothing
  PortTrace::Write(&trace, 'S', "cd", 2);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, size), "\n S  61 62 " + std::string(15 * 3, ' ') + "ab\n");
  std::free(buffer);
}

// Bytes written under the guard never reach the file; one line tells how many were left out.
TEST(PortTrace, SecretGuardWithholdsBytes) {
  const std::string secret = "SECRET-CODE-4711";
  std::string text = Capture([&](PortTrace& t) {
    PortTrace::Write(&t, 'S', "AB", 2);
    {
      ZelTraceSecret guard;
      EXPECT_TRUE(ZelTraceSecret::Active());
      {
        // The inner guard ends first and must not lift the outer one, so a plain on/off flag would
        // not do.
        ZelTraceSecret nested;
      }
      EXPECT_TRUE(ZelTraceSecret::Active());
      // These 16 bytes and the 2 that follow are reported as one sum, 18, not as two lines.
      PortTrace::Write(&t, 'S', secret.data(), static_cast<int32_t>(secret.size()));
      PortTrace::Write(&t, 'S', "\x30\x31", 2);
    }
    EXPECT_FALSE(ZelTraceSecret::Active());
    PortTrace::Write(&t, 'R', "ok", 2);
  });
  EXPECT_EQ(text,
            "\n"
            " S  41 42 " + std::string(15 * 3, ' ') + "AB\n"
            " S  <18 bytes withheld>\n"
            "\n"
            " R  6f 6b " + std::string(15 * 3, ' ') + "ok\n");
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
  // The same check for the hex column: these are the codes of "SEC".
  EXPECT_EQ(text.find("53 45 43"), std::string::npos);
}

TEST_F(TraceFile, OpensOnlyAnExistingFileAndEmptiesIt) {
  EXPECT_EQ(ZelTraceOpen(Path("socket.log").c_str()), nullptr);
  EXPECT_FALSE(fs::exists(Path("socket.log")));  // never created

  Put(Path("port.log"), "old contents\n");
  FILE* file = ZelTraceOpen(Path("port.log").c_str());
  ASSERT_NE(file, nullptr);
  // Emptied by the opening itself, before anything is written.
  EXPECT_EQ(Get(Path("port.log")), "");
  PortTrace trace;
  PortTrace::Init(&trace, file);
  PortTrace::Write(&trace, 'S', "Z", 1);
  PortTrace::Close(&trace);
  std::fclose(file);
  EXPECT_EQ(Get(Path("port.log")), "\n S  5a " + std::string(16 * 3, ' ') + "Z\n");
}

TEST_F(TraceFile, RefusesLinksAndSpecialFiles) {
  Put(Path("target"), "keep me");
  fs::create_symlink(Path("target"), Path("socket.log"));
  EXPECT_EQ(ZelTraceOpen(Path("socket.log").c_str()), nullptr);
  EXPECT_EQ(Get(Path("target")), "keep me");  // not truncated through the link

  fs::create_directory(Path("port.log"));
  EXPECT_EQ(ZelTraceOpen(Path("port.log").c_str()), nullptr);

  ASSERT_EQ(mkfifo(Path("fifo.log").c_str(), 0600), 0);
  // Opening a pipe for writing normally blocks until a reader appears, so a plain blocking open
  // would hang the test here.
  EXPECT_EQ(ZelTraceOpen(Path("fifo.log").c_str()), nullptr);  // returns at once, no reader needed
}

TEST_F(TraceFile, RefusesAFileOwnedBySomeoneElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  Put(Path("socket.log"), "theirs");
  // Root's own files would be accepted, so the file is given to another user ID.
  ASSERT_EQ(chown(Path("socket.log").c_str(), 65534, 65534), 0);
  EXPECT_EQ(ZelTraceOpen(Path("socket.log").c_str()), nullptr);
  EXPECT_EQ(Get(Path("socket.log")), "theirs");
}

}  // namespace
