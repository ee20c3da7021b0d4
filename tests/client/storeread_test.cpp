// How records keep and read their data: compact texts against the QString forms, archives read in pieces
// against archives read whole, and parts stored as null written back as null.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "data/address.h"
#include "data/archive.h"
#include "data/compactstring.h"
#include "data/compoundfile.h"
#include "data/inmessage.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "golden.h"

namespace {

class StoreReadTest : public ClientTest {};

// Texts at the edges of the inline form, of Latin-1 and of Windows-1252.
TEST_F(StoreReadTest, CompactTextsMatchTheirQStringForms) {
  const QString cases[] = {
      "",
      "a",
      "1234567",                       // the longest inline text
      "12345678",                      // the shortest one in a block
      QString::fromUtf16(u"\u00E9"),   // Latin-1, not ASCII, inline
      QString(300, QChar(0xE9)),       // the same in a block
      QString::fromUtf16(u"\u0081\u009F"),  // C1 controls: bytes with no Windows-1252 character
      QString::fromUtf16(u"\u20AC"),   // Windows-1252 but not Latin-1
      QString::fromUtf16(u"a\u20ACbcdefghij"),
      QString::fromUtf16(u"\u4E2D"),   // no Windows-1252 byte
      QString::fromUtf16(u"x\U0001F600y"),  // a surrogate pair
      QString::fromLatin1("a\0b", 3),
  };
  for (const QString& s : cases) {
    SCOPED_TRACE(s.toStdString());
    CompactString c(s);
    EXPECT_EQ(c.ToQString(), s);
    EXPECT_EQ(c.IsEmpty(), s.isEmpty());

    CompactString copy(c);
    CompactString moved(std::move(copy));
    EXPECT_EQ(moved.ToQString(), s);
    EXPECT_TRUE(copy.IsEmpty());  // NOLINT: a moved-from text is empty
    CompactString reassigned(QString(20, 'z'));
    reassigned = moved;
    reassigned = reassigned;
    EXPECT_EQ(reassigned.ToQString(), s);

    ArchiveWriter fromQString, fromCompact;
    fromQString.WriteString(s);
    fromCompact.WriteString(c);
    EXPECT_EQ(Hex(fromCompact.Bytes()), Hex(fromQString.Bytes()));

    ArchiveReader asQString(fromQString.Bytes()), asCompact(fromQString.Bytes());
    CompactString read(QString(9, 'q'));
    asCompact.ReadString(read);
    EXPECT_EQ(read.ToQString(), asQString.ReadString());
    EXPECT_EQ(asCompact.Remaining(), 0u);
  }
}

// Hands out an archive's bytes as a stream does, failing from byte `failAt` on.
class PieceSource : public ArchiveSource {
 public:
  explicit PieceSource(std::string_view bytes, size_t failAt = std::string::npos) : bytes_(bytes), failAt_(failAt) {}
  size_t Size() const override { return bytes_.size(); }
  void Read(char* out, size_t n) override {
    if (pos_ + n > bytes_.size()) throw std::logic_error("read past the end of the source");
    if (pos_ + n > failAt_) throw std::runtime_error("device error");
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
  }

 private:
  std::string_view bytes_;
  size_t failAt_;
  size_t pos_ = 0;
};

std::string Write(const StoreLists& s) {
  return WriteStoreContents(s.outBox.get(), s.inBox.get(), s.sentItems.get(), s.deletedItems.get());
}

// A store with texts longer than the small windows, one of them not ASCII.
std::string LongTextStore() {
  StoreLists s = ReadStoreContents(kFullStore);
  s.outBox->At<COutMessage>(0)->SetText(QString(3000, 'x') + QString::fromUtf16(u"\u20AC\u00E9"));
  s.inBox->At<CInMessage>(0)->GetResponses()->Add(QString(700, 'r'));
  return Write(s);
}

TEST_F(StoreReadTest, ReadingInPiecesGivesWhatReadingWholeGives) {
  const std::string stores[] = {kFullStore, LongTextStore()};
  for (const std::string& bytes : stores) {
    for (size_t window : {1, 2, 3, 5, 7, 64, 4096, 65536}) {
      SCOPED_TRACE(window);
      PieceSource source(bytes);
      ArchiveReader ar(source, window);
      EXPECT_EQ(Hex(Write(ReadStoreContents(ar))), Hex(bytes));
      EXPECT_EQ(ar.Remaining(), 0u);
    }
  }
}

// What a read gives: the archive written back, or the error with its offset.
template <class Read>
std::string Outcome(Read read) {
  try {
    return Hex(Write(read()));
  } catch (const ArchiveError& e) {
    return e.what();
  }
}

// Every truncation of a store and every byte of it replaced: the same records or the same error either way.
TEST_F(StoreReadTest, DamagedArchivesReadTheSameInPieces) {
  std::vector<std::string> inputs;
  for (size_t n = 0; n < kFullStore.size(); ++n) inputs.push_back(kFullStore.substr(0, n));
  for (size_t i = 0; i < kFullStore.size(); ++i)
    for (char b : {'\x00', '\x7F', '\x80', '\xFF'}) {
      std::string damaged = kFullStore;
      damaged[i] = b;
      inputs.push_back(damaged);
    }
  for (const std::string& bytes : inputs) {
    const std::string whole = Outcome([&] { return ReadStoreContents(bytes); });
    const std::string pieces = Outcome([&] {
      PieceSource source(bytes);
      ArchiveReader ar(source, 3);
      return ReadStoreContents(ar);
    });
    ASSERT_EQ(pieces, whole) << Hex(bytes);
  }
}

TEST_F(StoreReadTest, ASourceThatFailsEndsTheRead) {
  PieceSource source(kFullStore, 100);
  ArchiveReader ar(source, 16);
  EXPECT_THROW(ReadStoreContents(ar), std::runtime_error);
}

// A store larger than the read window and the write pieces, through the compound file and back.
TEST_F(StoreReadTest, LargeStoreFileRoundTrips) {
  CTolvarDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  for (int i = 0; i < 3000; ++i) {
    auto m = std::make_unique<COutMessage>();
    m->SetText(QStringLiteral("Page %1").arg(i));
    m->GetRecipients()->AddTail(std::make_unique<CAddress>(1, QString::number(5550000 + i)));
    doc.GetSentItems()->AddTail(std::move(m));
  }
  auto big = std::make_unique<CInMessage>();
  big->SetText(QString(100000, 'b'));  // longer than the window
  doc.GetInBox()->AddTail(std::move(big));
  const std::string contents =
      WriteStoreContents(doc.GetOutBox(), doc.GetInBox(), doc.GetSentItems(), doc.GetDeletedItems());
  ASSERT_GT(contents.size(), size_t{200000});
  const QString path = Path("large.pag");
  ASSERT_TRUE(doc.DoSave(path));  // written in pieces
  QString error;
  EXPECT_EQ(compoundfile::ReadContents(path, error), contents);

  CTolvarDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument(path)) << reopened.GetLastError().toStdString();
  EXPECT_EQ(WriteStoreContents(reopened.GetOutBox(), reopened.GetInBox(), reopened.GetSentItems(),
                               reopened.GetDeletedItems()),
            contents);
}

// Lists, arrays and addresses a record holds in place: null in the archive stays null when written back.
TEST_F(StoreReadTest, NullPartsAreWrittenBackAsNull) {
  const std::string cases[] = {
      // COutMessage: null responses, recipients, reply addresses and events.
      "FF FF 02 00 0B 00 \"COutMessage\" 00 01 \"X\" 05 00 00 00 00 00 02 01 \"T\" 00 00 00 00 07 00 00 00 00 00 "
      "12 00 00 00",
      // The same with the responses null and the lists present and empty.
      "FF FF 02 00 0B 00 \"COutMessage\" 00 00 05 00 00 00 00 00 01 00 FF FF 00 00 07 00 \"CObList\" 00 00 "
      "03 80 00 00 07 00 00 00 03 80 00 00 12 00 00 00",
      // CInMessage with null responses and a sender.
      "FF FF 02 00 0A 00 \"CInMessage\" 02 01 00 00 00 FF FF 02 00 08 00 \"CAddress\" 02 F4 01 00 00 00 01 \"1\" "
      "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      // CPerson with null addresses.
      "FF FF 02 00 07 00 \"CPerson\" 00 01 00 00 00 01 \"L\" 00 00",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const std::string bytes = Bytes(c);
    ArchiveReader r(bytes);
    auto ob = r.ReadObject(kClassOutMessage | kClassInMessage | kClassPerson);
    ASSERT_EQ(r.Remaining(), 0u);
    ArchiveWriter w;
    w.WriteObject(ob.get());
    EXPECT_EQ(Hex(w.Bytes()), Hex(bytes));
  }
}

}  // namespace
