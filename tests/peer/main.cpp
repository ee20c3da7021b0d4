// pagesim: the simulated paging service as a program. Prints where it listens, serves until stdin closes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "hayes_modem.h"
#include "pagesim.h"

namespace {

constexpr const char* kDefaultPin = "5551234";
constexpr const char* kDefaultCode = "1234";

int Usage() {
  std::fprintf(stderr,
               "usage: pagesim --tcp [PORT] | --pty | --modem [--dial NUMBER=RESULT]...  [--subscriber PIN:CODE]... [--one-way PIN:CODE]... [--reply TEXT]\n"
               "  without --subscriber one subscriber %s with security code %s is served\n"
               "  --modem: a Hayes modem whose calls reach the service; --dial: what NUMBER answers (BUSY, ...)\n"
               "  --reply: every page is delivered, read and replied to with TEXT at once\n",
               kDefaultPin, kDefaultCode);
  return 2;
}

// The split is at the first colon, so "5551234:12:34" gives PIN 5551234 and code "12:34". An empty
// PIN is refused, an empty code is accepted.
bool SplitPinCode(const std::string& s, std::string& pin, std::string& code) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  pin = s.substr(0, colon);
  code = s.substr(colon + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  enum { None, Tcp, Pty, Modem } mode = None;
  peer::ModemOptions modemOptions;
  long port = 0;
  peer::PageSim sim;
  bool anySubscriber = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tcp") {
      mode = Tcp;
      // The port is optional: a next argument starting with '-' is left for the following round,
      // and port stays 0, which picks a free one.
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        char* end = nullptr;
        port = std::strtol(argv[++i], &end, 10);
        if (*end || port < 0 || port > 65535) return Usage();
      }
    } else if (a == "--pty") {
      mode = Pty;
    } else if (a == "--modem") {
      mode = Modem;
    } else if (a == "--dial" && i + 1 < argc) {
      std::string d = argv[++i];
      size_t eq = d.find('=');
      if (eq == std::string::npos || eq == 0) return Usage();
      // 5551234=BUSY stores BUSY under the key 5551234, with the entry's first member left empty;
      // naming a number again replaces its earlier result.
      modemOptions.numbers[d.substr(0, eq)] = {{}, d.substr(eq + 1)};
    } else if ((a == "--subscriber" || a == "--one-way") && i + 1 < argc) {
      std::string pin, code;
      if (!SplitPinCode(argv[++i], pin, code)) return Usage();
      sim.AddSubscriber(pin, code, a == "--one-way");
      anySubscriber = true;
    } else if (a == "--reply" && i + 1 < argc) {
      // Three events without delay, types 1, 2 and 3 in that order, with the text on the last. A
      // repeated --reply replaces the whole schedule.
      sim.SetDeliverySchedule({{1, 0, std::nullopt}, {2, 0, std::nullopt}, {3, 0, std::string(argv[++i])}});
    } else {
      return Usage();
    }
  }
  if (mode == None) return Usage();
  if (!anySubscriber) sim.AddSubscriber(kDefaultPin, kDefaultCode);

  peer::HayesModem modem(&sim, modemOptions);
  try {
    if (mode == Modem) {
      // std::endl flushes, so a parent process reading through a pipe gets the line before this
      // one blocks on stdin.
      std::cout << modem.Start() << std::endl;
    } else if (mode == Tcp) {
      std::cout << sim.StartTcp(static_cast<uint16_t>(port)) << std::endl;
    } else {
      std::cout << sim.StartPty() << std::endl;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pagesim: %s\n", e.what());
    return 1;
  }
  char buf[256];
  // Input is discarded; the loop ends at end of file or on a read error.
  while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  // The modem was given a pointer to sim, so it is stopped first.
  modem.Stop();
  sim.Stop();
  return 0;
}
