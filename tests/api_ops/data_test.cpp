// Message, body and address data: storage of large bodies, copies and the setters' limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "data/zelmessage.h"
#include "open_files.h"
#include "temp_dir.h"
#include "ops/zelretrieve.h"

namespace {

// A text of 1023 characters stays in memory and WriteText returns its length, while 1024
// characters go to a file and the same call returns 0. The return value is therefore no byte
// count; Size holds the length in both cases.
TEST(BodyStorage, TextMovesToAFileAtTheLimit) {
  struct Case {
    int32_t length;
    bool inFile;
  } cases[] = {{1023, false}, {1024, true}};
  for (const auto& c : cases) {
    std::string text(static_cast<size_t>(c.length), 'q');
    cZelBody b;
    EXPECT_EQ(b.WriteText(text.c_str(), -1, 0), c.inFile ? 0 : c.length);
    EXPECT_EQ(b.InFile(), c.inFile) << c.length;
    EXPECT_EQ(b.Size, c.length);
    std::string back(static_cast<size_t>(c.length), '\0');
    EXPECT_EQ(b.Read(back.data(), c.length, 0), c.length);
    EXPECT_EQ(back, text);
  }
}

// Cloning a spilled body shares its file, so the count stays at 1 with two bodies alive and drops
// to 0 only when the second is deleted.
TEST(BodyStorage, SpilledFileGoesWithTheLastClone) {
  {
    auto* b = new cZelBody;
    b->WriteText(std::string(2000, 'x').c_str(), -1, 0);
    ASSERT_TRUE(b->InFile());
    EXPECT_EQ(zeltest::OpenUnlinkedBodyFiles(), 1);
    cZelBody* copy = b->Clone();
    delete b;
    EXPECT_EQ(zeltest::OpenUnlinkedBodyFiles(), 1) << "the clone still shares it";
    char c = 0;
    // Offset 1999 is the last of the 2000 bytes, read after the original body is gone.
    EXPECT_EQ(copy->Read(&c, 1, 1999), 1);
    EXPECT_EQ(c, 'x');
    delete copy;
  }
  EXPECT_EQ(zeltest::OpenUnlinkedBodyFiles(), 0);
}

// Whatever ends the process, no body text stays on disk: the file and its private folder are gone
// from the temporary folder while the body is still in use.
TEST(BodyStorage, SpilledBodyLeavesNothingOnDisk) {
  zeltest::TempDir tmp("zelbodies");
  ASSERT_FALSE(tmp.Path().empty());
  const char* saved = std::getenv("TMPDIR");
  // The value is copied before setenv, which may invalidate the pointer that getenv returned.
  std::string previous = saved ? saved : "";
  setenv("TMPDIR", tmp.Path().c_str(), 1);
  {
    cZelBody b;
    b.Hold();
    std::string text(3000, 's');
    EXPECT_EQ(b.WriteText(text.c_str(), -1, 0), 0);
    ASSERT_TRUE(b.InFile());
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "neither the file nor its folder is on disk";
    struct stat st{};
    // The path must still resolve although the directory is already empty, so it cannot depend on
    // an entry there.
    ASSERT_EQ(stat(b.File->GetPath(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string back(text.size(), '\0');
    EXPECT_EQ(b.Read(back.data(), static_cast<int32_t>(back.size()), 0), static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, text);
    b.Release();
  }
  // A variable that was not set before is removed again, because an empty TMPDIR is not the same
  // as none.
  if (saved)
    setenv("TMPDIR", previous.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// The first 1024 characters already spill. Without Hold, a second piece at offset 1024 is refused;
// between Hold and Release it is appended, giving 1024 + 1024 = 2048.
TEST(BodyStorage, PiecesOfASpilledBodyNeedAHold) {
  std::string piece(1024, 'p');
  cZelBody loose;
  EXPECT_EQ(loose.WriteText(piece.c_str(), -1, 0), 0);
  EXPECT_EQ(loose.WriteText(piece.c_str(), -1, 1024), ZEL_FILE_WRITE);
  cZelBody held;
  held.Hold();
  EXPECT_EQ(held.WriteText(piece.c_str(), -1, 0), 0);
  EXPECT_EQ(held.WriteText(piece.c_str(), -1, 1024), 0);
  held.Release();
  EXPECT_EQ(held.Size, 2048);
}

// Null text or a length of 0 writes nothing and is no error, but a negative offset is. A length of
// -1 means "up to the terminator" for WriteText only; Write takes raw bytes and rejects it.
TEST(BodyStorage, ReadsAndWritesAtTheEdges) {
  cZelBody b;
  EXPECT_EQ(b.WriteText(nullptr, 5, 0), 0);
  EXPECT_EQ(b.WriteText("abc", 0, 0), 0);
  EXPECT_EQ(b.WriteText("abc", 3, -1), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(b.Write("abc", -1, 0), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(b.WriteText("hello", -1, 0), 5);
  EXPECT_EQ(b.Buffer[5], 0) << "text is terminated";
  char buf[8] = {};
  // Reading at the end of "hello" gives 0 bytes, not an error. From offset 3 just two remain, so a
  // request for 8 returns 2.
  EXPECT_EQ(b.Read(buf, 8, 5), 0);
  EXPECT_EQ(b.Read(buf, 8, 3), 2);
  EXPECT_EQ(std::string(buf, 2), "lo");
  // A body held in memory gets its own buffer when copied, unlike a spilled one, whose file is
  // shared.
  cZelBody copy(b);
  EXPECT_NE(copy.Buffer, b.Buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.Buffer), 5), "hello");
}

TEST(BodyStorage, AttachedFileIsReadFromItsOffset) {
  zeltest::TempDir tmp("zelattach");
  std::string path = tmp.File("attach-test");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    std::fclose(f);
  }
  cZelBody whole, tail;
  EXPECT_EQ(whole.AttachFile(path.c_str(), -1, 0), 0);
  EXPECT_EQ(whole.Size, 10);
  // Length 3 at file offset 4 covers "456". Read offsets count from that start, and the read stops
  // at the attached length even though the file goes on.
  EXPECT_EQ(tail.AttachFile(path.c_str(), 3, 4), 0);
  char buf[4] = {};
  EXPECT_EQ(tail.Read(buf, 4, 0), 3);
  EXPECT_EQ(std::string(buf, 3), "456");
  cZelBody missing;
  // A missing file is reported when it is attached, not at the first read.
  EXPECT_EQ(missing.AttachFile((path + "-none").c_str(), -1, 0), ZEL_FILE_OPEN);
  std::remove(path.c_str());
}

TEST(MessageData, SettersKeepTheirLimits) {
  cZelMessageEx m;
  // Overlong text is cut from 40 to 32 characters and still returns 0, so the caller gets no sign
  // of the loss. A negative number becomes 0.
  EXPECT_EQ(m.SetExtraText(std::string(40, 'e').c_str()), 0);
  EXPECT_EQ(std::string(m.ExtraText), std::string(32, 'e'));
  m.SetExtraNumber(-5);
  EXPECT_EQ(m.ExtraNumber, 0);
  cZelBody text(ZEL_BODY_TEXT), other(ZEL_BODY_OTHER1A), binary(ZEL_BODY_BINARY);
  EXPECT_EQ(m.SetPart14Text(text), 0);
  EXPECT_EQ(m.SetPart14Text(binary), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(m.SetPart13Other(other), 0);
  EXPECT_EQ(m.SetPart13Other(text), ZEL_ILLEGAL_ARGUMENT_VALUE);
  cZelAddress from;
  from.SetNumber("42");
  m.SetFrom(from);
  m.Bodies.Add(text.Clone());
  // The clone owns a separate From address with equal content, so changing one message leaves the
  // other alone.
  std::unique_ptr<cZelMessageEx> copy(m.Clone());
  EXPECT_NE(copy->From, m.From);
  EXPECT_STREQ(copy->From->Number, "42");
  EXPECT_EQ(copy->Bodies.GetCount(), 1);
  EXPECT_NE(copy->Part14Text, nullptr);
}

TEST(RecordData, WaitAndRetrieveRecords) {
  cZelWaitRecord w;
  EXPECT_EQ(w.WaitSeconds, 60);
  // An out-of-range wait returns an error and still changes the record: 200 is stored as 170 and
  // -1 as 0.
  EXPECT_EQ(w.SetWaitTime(200), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(w.WaitSeconds, 170);
  EXPECT_EQ(w.SetWaitTime(-1), ZEL_ILLEGAL_ARGUMENT_VALUE);
  EXPECT_EQ(w.WaitSeconds, 0);
  cZelWaitRecord copy(w);
  EXPECT_NE(copy.Inner, w.Inner);
  EXPECT_EQ(copy.InvokeId, w.InvokeId);

  cZelRetrieveRecord r;
  r.AddBodyKind(0x12);
  r.AddBodyKind(0x14);
  // Kind k sets bit k - 1: 0x12 sets bit 17 (0x20000) and 0x14 sets bit 19 (0x80000), together
  // 0xA0000.
  EXPECT_EQ(r.BodyKinds, 0xA0000u);
  cZelMessageEx m;
  m.SetMsgId("X");
  // Storing an answer at index 2 grows the record to three items and leaves the earlier slots
  // without a message. An index past the end gives a null name.
  EXPECT_EQ(r.SetAnswer(2, m), 0);
  EXPECT_EQ(r.GetCount(), 3);
  EXPECT_EQ(r.GetMessage(0), nullptr);
  EXPECT_STREQ(r.GetItemName(2), "X");
  EXPECT_EQ(r.GetItemName(3), nullptr);
}

}  // namespace
