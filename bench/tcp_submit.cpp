// Pages submitted on one signed-on TCP session: a short page and a 40,000-byte page to the simulated
// service, and the large page to a plain far end that only answers, each beside the loopback exchange
// of the same sizes measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/zelsession.h"
#include "link/zelsocket.h"
#include "loopback.h"
#include "ops/zelsubmit.h"
#include "pagesim.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  int failed = 0;
  double usPerPage = 0;
  size_t requestBytes = 0, answerBytes = 0;
};

// Submits a page of text `pages` times.
Figures SubmitPages(cZelSession& session, const std::string& text, int pages) {
  cZelMessageEx m;
  cZelAddress to;
  to.SetNumber("5559999");
  m.Recipients.Add(to.Clone());
  auto* body = new cZelBody;
  body->Hold();
  body->WriteText(text.c_str(), static_cast<int32_t>(text.size()), 0);
  body->Release();
  m.Bodies.Add(body);
  Figures f;
  auto t0 = Clock::now();
  for (int i = 0; i < pages; ++i) {
    session.Clear();
    session.SubmitMessage(m);
    if (session.Execute() != 0 || session.QueueItem(0)->Outcome != ZEL_OUTCOME_RESULT) ++f.failed;
  }
  f.usPerPage = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / pages;
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The sizes of the last request and answer the service saw.
void ReadSizes(peer::PageSim& sim, Figures& f) {
  auto requests = sim.Requests();
  auto answers = sim.Answers();
  f.requestBytes = requests.empty() ? 64 : requests.back().bytes.size();
  f.answerBytes = answers.empty() ? 16 : answers.back().size();
}

// The large page against the plain far end: what the library itself costs.
Figures SubmitToPlainFarEnd(const std::string& text, int pages) {
  bench::PlainFarEnd far;
  cZelSocket device("127.0.0.1", far.Port());
  device.SendHello = 0;
  cZelSession session(&device);
  session.SetUserName("5551234");
  Figures f;
  if (session.SignOn() != 0) {
    f.failed = pages;
    return f;
  }
  f = SubmitPages(session, text, pages);
  session.SignOff();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int largePages = argc > 2 ? std::atoi(argv[2]) : 200;
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "s3cret");
  sim.AddSubscriber("5559999", "other");
  uint16_t port = sim.StartTcp(0);

  cZelSocket device("127.0.0.1", port);
  device.SendHello = 1;
  cZelSession session(&device);
  session.SetUserName("5551234");
  session.SetPassword("s3cret");
  if (session.SignOn() != 0) {
    std::fprintf(stderr, "sign-on failed\n");
    return 1;
  }
  Figures small = SubmitPages(session, "Meeting moved to 3 pm, room 4.", pages);
  ReadSizes(sim, small);
  std::string text(40000, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  Figures large = SubmitPages(session, text, largePages);
  ReadSizes(sim, large);
  session.SignOff();
  sim.Stop();
  // The machine is shared: the large-page figures are the medians of five rounds, taken in turns.
  std::vector<double> plainUs, largeRttUs;
  Figures plain;
  for (int round = 0; round < 5; ++round) {
    Figures f = SubmitToPlainFarEnd(text, largePages);
    plain.failed += f.failed;
    plainUs.push_back(f.usPerPage);
    largeRttUs.push_back(bench::LoopbackRoundTripUs(large.requestBytes, large.answerBytes, largePages));
  }
  plain.usPerPage = Median(plainUs);

  double smallRtt = bench::LoopbackRoundTripUs(small.requestBytes, small.answerBytes, pages);
  double largeRtt = Median(largeRttUs);
  std::printf("short page: %d submitted (failed %d), %.1f us per page (%.0f pages per second)\n", pages, small.failed,
              small.usPerPage, 1e6 / small.usPerPage);
  std::printf("  loopback round trip, %zu bytes out and %zu back: %.1f us (limit %.0f pages per second)\n",
              small.requestBytes, small.answerBytes, smallRtt, 1e6 / smallRtt);
  std::printf("40,000-byte page: %d submitted (failed %d), %.1f us per page\n", largePages, large.failed,
              large.usPerPage);
  std::printf("  loopback round trip, %zu bytes out and %zu back: %.1f us; limit 2x: %.1f us (%s, %.2fx)\n",
              large.requestBytes, large.answerBytes, largeRtt, 2 * largeRtt,
              large.usPerPage <= 2 * largeRtt ? "within" : "ABOVE", large.usPerPage / largeRtt);
  std::printf("40,000-byte page to a plain far end: %.1f us per page (failed %d); limit 2x: %.1f us (%s, %.2fx)\n",
              plain.usPerPage, plain.failed, 2 * largeRtt, plain.usPerPage <= 2 * largeRtt ? "within" : "ABOVE",
              plain.usPerPage / largeRtt);
  return small.failed || large.failed || plain.failed ? 1 : 0;
}
