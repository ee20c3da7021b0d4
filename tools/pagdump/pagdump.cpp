// pagdump FILE: prints a message store's four lists, or an address book's entries, one field a line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QFile>

#include "data/address.h"
#include "data/addressbook.h"
#include "data/archive.h"
#include "data/compoundfile.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/person.h"
#include "data/profile.h"

namespace {

// Prints records as an indented outline on standard output. Record picks the layout by an object's
// class and comes back through List for the objects it holds, while depth_ tracks how deep the
// current line is.
class Printer {
 public:
  void Field(const char* name, const QString& value) { Line(std::string(name) + ": " + Escape(value)); }
  void Field(const char* name, int64_t value) { Line(std::string(name) + ": " + std::to_string(value)); }
  void Hex(const char* name, DWORD value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", value);
    Line(std::string(name) + ": " + buf);
  }
  // The width argument pads an empty string to two spaces per level. A NUL inside a value does not
  // cut the line short, since Escape has already turned it into \x00.
  void Line(const std::string& text) { std::printf("%*s%s\n", depth_ * 2, "", text.c_str()); }

  void Address(const CAddress& a) {
    Line("CAddress");
    Nest([&] {
      Field("Address", a.GetAddress());
      Field("Type", a.GetType());
      Field("UsageCode", a.GetUsageCode());
      Field("MaxLength", a.GetMaxLength());
    });
  }
  // A missing array prints as "null" and an empty one as 0, so the two stay distinguishable; List
  // does the same.
  void Strings(const char* name, const CStringArray* a) {
    if (!a) return Line(std::string(name) + ": null");
    Field(name, a->GetSize());
    Nest([&] {
      for (const QString& s : a->Strings()) Line(Escape(s));
    });
  }
  void List(const char* name, const CObList* list) {
    if (!list) return Line(std::string(name) + ": null");
    Field(name, static_cast<int64_t>(list->GetCount()));
    Nest([&] {
      for (const auto& ob : *list) Record(*ob);
    });
  }
  // Tries the known classes in turn and returns at the first match. An object of another class
  // prints nothing, though List has counted it.
  void Record(const CObject& ob) {
    if (auto* a = dynamic_cast<const CAddress*>(&ob)) return Address(*a);
    if (auto* m = dynamic_cast<const COutMessage*>(&ob)) {
      Line("COutMessage");
      return Nest([&] {
        Field("MsgID", m->GetMsgID());
        Field("Time", m->GetTime());
        Field("Type", m->GetType());
        Hex("Options", m->GetOptions());
        Field("Number", m->GetNumber());
        Field("Text", m->GetText());
        Strings("Responses", m->GetResponses());
        List("Recipients", m->GetRecipients());
        List("ReplyTo", m->GetReplyTo());
        List("Events", m->GetEvents());
      });
    }
    if (auto* m = dynamic_cast<const CInMessage*>(&ob)) {
      Line("CInMessage");
      return Nest([&] {
        Field("New", m->IsNew() ? 1 : 0);
        Field("MsgID", m->GetMsgID());
        Field("Time", m->GetTime());
        Hex("Options", m->GetOptions());
        Field("Number", m->GetNumber());
        Field("SenderID", m->GetSenderID());
        Field("Text", m->GetText());
        Line("Sender:");
        Nest([&] { Address(*m->GetSender()); });
        Strings("Responses", m->GetResponses());
      });
    }
    if (auto* e = dynamic_cast<const CEvent1*>(&ob)) {
      Line("CEvent1");
      return Nest([&] {
        Field("Type", e->GetType());
        Field("Reply", e->GetReply());
        Field("Time", e->GetTime());
        Line("Recipient:");
        Nest([&] { Address(*e->GetRecipient()); });
      });
    }
    if (auto* p = dynamic_cast<const CPerson*>(&ob)) {
      Line("CPerson");
      return Nest([&] {
        Field("Name", p->GetName());
        Field("Kind", p->GetKind());
        List("Addresses", p->GetAddresses());
      });
    }
  }

 private:
  // Runs body one level deeper and then restores the level. It returns void, which lets Record
  // write "return Nest(...)" to leave after a match.
  template <class F>
  void Nest(F body) {
    ++depth_;
    body();
    --depth_;
  }
  // Line breaks, backslashes and other control characters as escapes, so each field keeps to one line.
  static std::string Escape(const QString& s) {
    std::string out;
    // The text is walked as UTF-8 bytes, and bytes from 0x80 up pass through unchanged. Doubling
    // the backslash keeps escapes unambiguous: a line feed prints as \n, a typed backslash and n
    // as \\n.
    for (char c : s.toStdString()) {
      // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
      // being below 0x20.
      auto b = static_cast<unsigned char>(c);
      if (c == '\\') out += "\\\\";
      else if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n";
      else if (b < 0x20 || b == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", b);
        out += buf;
      } else {
        out += c;
      }
    }
    return out;
  }
  int depth_ = 0;
};

// A file opened for reading without waiting for a writer (a FIFO), and only when it is a regular file.
class RegularFile {
 public:
  explicit RegularFile(const QString& path) {
    fd_ = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // Checks the open descriptor rather than the path, so the answer holds for the very file that
    // Read will use.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      // The destructor does not run when the constructor throws, so the descriptor is closed here.
      close(fd_);
      throw std::runtime_error("not a regular file");
    }
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~RegularFile() { close(fd_); }
  // A copy would close the same descriptor a second time.
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // The size when opened.
  uint64_t Size() const { return size_; }

  // Appends up to limit more bytes to out; fewer only at the end of the file.
  void Read(std::string& out, size_t limit) {
    char buf[65536];
    // One read may return less than was asked for, so the loop goes on until limit is used up or
    // the file ends; a call interrupted by a signal is simply repeated.
    while (limit > 0) {
      const ssize_t n = read(fd_, buf, std::min(limit, sizeof buf));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(std::string("cannot read: ") + std::strerror(errno));
      if (n == 0) return;
      out.append(buf, static_cast<size_t>(n));
      limit -= static_cast<size_t>(n);
    }
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

constexpr std::string_view kCompoundMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

}  // namespace

// Exits with 2 for wrong usage, 1 when the file is refused or cannot be read, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pagdump FILE\n");
    return 2;
  }
  const QString path = QFile::decodeName(argv[1]);
  MemoryProfile settings;  // reading leaves the user's settings alone
  ScopedProfile scoped(settings);
  Printer out;
  try {
    RegularFile file(path);
    std::string bytes;
    // A file shorter than the magic gives fewer bytes, fails the comparison and is taken as an
    // address book. The bytes stay in the string, where the later Read appends the rest.
    file.Read(bytes, kCompoundMagic.size());
    if (bytes == kCompoundMagic) {
      // The store is read by its path, so the bytes above only choose the format. All four lists
      // are loaded before the first is printed, so a failed load prints none of them.
      StoreLists lists = ReadStoreFile(path);
      out.List("OutBox", lists.outBox.get());
      out.List("InBox", lists.inBox.get());
      out.List("Sent Items", lists.sentItems.get());
      out.List("Deleted Items", lists.deletedItems.get());
    } else {
      // No more than the client reads; a file that grows past it while being read is refused too.
      constexpr size_t kCap = compoundfile::kMaxContents;
      if (file.Size() > kCap) throw std::runtime_error("too large for an address book");
      // Asks for one byte beyond the cap in total, counting those already read: exactly kCap bytes
      // pass, while kCap + 1 shows that the file is too long.
      file.Read(bytes, kCap + 1 - bytes.size());
      if (bytes.size() > kCap) throw std::runtime_error("too large for an address book");
      if (bytes.empty()) {  // an empty book file holds no entries
        // The same line that List prints for an empty list.
        out.Field("Entries", 0);
        return 0;
      }
      auto entries = CAddressBook::ReadEntries(bytes);
      out.List("Entries", entries.get());
    }
  } catch (const std::exception& e) {
    // Standard output may be buffered, so it is flushed first to keep the error after the printed
    // fields when both streams go to one file.
    std::fflush(stdout);
    std::fprintf(stderr, "pagdump: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
