// Writes well-formed record lists for fuzz_transfer to start from, one per folder kind, each behind the byte
// that picks the folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "data/address.h"
#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "data/transfer.h"

// Builds one outgoing and one incoming message, fills in their nested lists so that the seeds
// reach those parts of the reader too, and writes three files into the fuzz_transfer folder under
// the given directory. Each file is a folder byte followed by the output of WriteRecordList.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_transfer SEEDS_DIR\n");
    return 2;
  }
  MemoryProfile settings;
  ScopedProfile scoped(settings);
  COutMessage out;
  out.SetText(QStringLiteral("Meeting at noon"));
  out.GetRecipients()->AddTail(std::make_unique<CAddress>(1, QStringLiteral("1234567")));
  out.GetResponses()->Add(QStringLiteral("Yes"));
  auto event = std::make_unique<CEvent1>();
  event->SetType(4);
  event->SetReply(QStringLiteral("Yes"));
  out.GetEvents()->AddTail(std::move(event));
  CInMessage in;
  in.SetText(QStringLiteral("Call me"));
  in.GetSender()->SetAddress(QStringLiteral("7654321"));
  in.GetResponses()->Add(QStringLiteral("OK"));
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "fuzz_transfer";
  std::filesystem::create_directories(dir);
  // The fuzzer takes this byte modulo 3, so 0, 1 and 2 select outgoing, incoming and both kinds.
  // The records must fit that choice or the reader would refuse them.
  const struct {
    const char* name;
    char target;
    std::vector<const CObject*> records;
  } seeds[] = {{"outbox", 0, {&out, &out}}, {"inbox", 1, {&in}}, {"deleted", 2, {&out, &in}}};
  for (const auto& s : seeds) {
    std::ofstream f(dir / s.name, std::ios::binary);
    f << s.target << WriteRecordList(s.records);
    // A failed open also shows here, because writes to a failed stream do nothing.
    if (!f) {
      std::fprintf(stderr, "seed_transfer: cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
