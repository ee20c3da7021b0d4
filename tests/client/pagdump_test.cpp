// pagdump prints every field of a store or an address book, and reports a bad file with exit status 1.
#include <cstdio>

#include "data/compoundfile.h"
#include "golden.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

// Runs the tool through the shell and gathers everything it prints. The output is read to its end
// before pclose, so the tool never blocks on a full pipe or loses its reader midway.
ToolRun Pagdump(const QString& path) {
  // The single quotes let the path hold spaces, but it must hold no single quote itself. Joining
  // stderr to stdout lets the tests match error messages in out.
  const std::string cmd = std::string(PAGDUMP_PATH) + " '" + path.toStdString() + "' 2>&1";
  // A status of -1 means the tool did not start or did not exit normally; a real exit status is 0
  // to 255, so the two can't be confused.
  ToolRun r{-1, {}};
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class PagdumpTest : public ClientTest {};

TEST_F(PagdumpTest, PrintsAStore) {
  const QString path = Path("s.pag");
  QString error;
  ASSERT_TRUE(compoundfile::WriteContents(path, kFullStore, error));
  ToolRun r = Pagdump(path);
  EXPECT_EQ(r.status, 0);
  // The whole output must match, including the space left after an empty field such as "MsgID: ".
  // An editor that strips trailing blanks would break this text.
  EXPECT_EQ(r.out, R"(OutBox: 1
  COutMessage
    MsgID: 
    Time: 1600000000
    Type: 1
    Options: 0x12
    Number: 0
    Text: Hi
    Responses: 0
    Recipients: 1
      CAddress
        Address: 1234567
        Type: 1
        UsageCode: 
        MaxLength: 500
    ReplyTo: 0
    Events: 0
InBox: 1
  CInMessage
    New: 1
    MsgID: M1
    Time: 1600000100
    Options: 0x2
    Number: 7
    SenderID: Bob
    Text: Call me
    Sender:
      CAddress
        Address: 7654321
        Type: 1
        UsageCode: 
        MaxLength: 500
    Responses: 2
      Yes
      No
Sent Items: 1
  COutMessage
    MsgID: S9
    Time: 1600000200
    Type: 1
    Options: 0x12
    Number: 42
    Text: Done
    Responses: 0
    Recipients: 1
      CAddress
        Address: a@b.c
        Type: 3
        UsageCode: U1
        MaxLength: 240
    ReplyTo: 1
      CAddress
        Address: 555
        Type: 2
        UsageCode: 
        MaxLength: 500
    Events: 2
      CEvent1
        Type: 1
        Reply: 
        Time: 1600000300
        Recipient:
          CAddress
            Address: a@b.c
            Type: 3
            UsageCode: 
            MaxLength: 500
      CEvent1
        Type: 4
        Reply: OK
        Time: 1600000400
        Recipient:
          CAddress
            Address: a@b.c
            Type: 3
            UsageCode: 
            MaxLength: 500
Deleted Items: 1
  CInMessage
    New: 0
    MsgID: 
    Time: 0
    Options: 0x0
    Number: 0
    SenderID: 
    Text: Old
    Sender:
      CAddress
        Address: 111
        Type: 1
        UsageCode: 
        MaxLength: 500
    Responses: 0
)");
}

TEST_F(PagdumpTest, PrintsAnAddressBookWithEscapedText) {
  const QString path = Path("book");
  // A book is written as plain bytes, whereas a store is wrapped in a compound file.
  WriteAll(path, kTwoEntryBook);
  ToolRun r = Pagdump(path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"(Entries: 2
  CPerson
    Name: Ann
    Kind: 0
    Addresses: 1
      CAddress
        Address: 12345
        Type: 1
        UsageCode: 
        MaxLength: 500
  CPerson
    Name: Team
    Kind: 1
    Addresses: 1
      CAddress
        Address: 12345
        Type: 1
        UsageCode: 
        MaxLength: 500
)");
  // The name is 6 bytes long: a, CR, LF, b, a backslash and 0x80, the Windows-1252 euro sign. The
  // last two zero bytes are a null address list.
  WriteAll(path, Bytes("FF FF 00 00 07 00 \"CObList\" 01 00 FF FF 02 00 07 00 \"CPerson\" 00 00 00 00 00 "
                       "06 \"a\r\nb\\\x80\" 00 00"));
  r = Pagdump(path);
  EXPECT_EQ(r.status, 0);
  // Control characters and the backslash come out escaped, the euro sign as UTF-8, and a null list
  // as "null" rather than a count of 0.
  EXPECT_NE(r.out.find("    Name: a\\r\\nb\\\\\xE2\x82\xAC\n    Kind: 0\n    Addresses: null\n"), std::string::npos) << r.out;
}

TEST_F(PagdumpTest, ReportsBadFiles) {
  const QString store = Path("bad.pag");
  QString error;
  ASSERT_TRUE(compoundfile::WriteContents(store, kFullStore.substr(0, 50), error));
  ToolRun r = Pagdump(store);
  EXPECT_EQ(r.status, 1);
  // The contents are cut to 50 bytes, yet the offset is 44: it tells where the read that failed
  // began, not where the data ends.
  EXPECT_NE(r.out.find("pagdump: " + store.toStdString() + ": unexpected end of data at offset 44"), std::string::npos)
      << r.out;
  const QString book = Path("bad.book");
  WriteAll(book, Bytes("FF FF 00 00 04 00 \"CFoo\""));
  r = Pagdump(book);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("unknown class \"CFoo\""), std::string::npos) << r.out;
  EXPECT_EQ(Pagdump(Path("missing")).status, 1);
}

}  // namespace
