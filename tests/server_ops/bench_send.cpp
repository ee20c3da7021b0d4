// bench_send [pages]: pages sent per second over one TCP connection to the simulated service, through the
// engine late-bound and straight through the protocol library, in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine_fixture.h"
#include "pagesim.h"
#include "engine/zelsession.h"
#include "link/zelsocket.h"
#include "ops/zelsubmit.h"

namespace {

using namespace enginetest;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The library alone: one session, one submit request queued and run per page.
double LibraryRate(uint16_t port, int pages) {
  cZelSocket socket("127.0.0.1", port);
  socket.SendHello = 1;
  cZelSession session(&socket);
  session.SetUserName("5551234");
  session.SetPassword("1234");
  // Negative status values are failures. Each failure in this function gives a rate of 0, which
  // main turns into a failing exit status.
  if (session.SignOn() < 0) return 0;
  cZelMessageEx page;
  cZelBody body;
  body.WriteText("Benchmark page", -1, 0);
  page.Bodies.Add(body.Clone());
  cZelAddress to;
  to.SetNumber("5550001");
  page.Recipients.Add(to.Clone());
  // The clock starts after sign-on and after the page is built, so only submitting and executing
  // are measured.
  auto start = Clock::now();
  for (int i = 0; i < pages; ++i) {
    session.SubmitMessage(page);
    ZelStatus s = session.Execute();
    // The record must be read before Clear empties the queue. Clearing in each round keeps index 0
    // pointing at the page just sent, and a page without a positive confirmation number ends the
    // run.
    auto* record = static_cast<cZelSubmitRecord*>(session.QueueItem(0));
    if (s < 0 || !record || record->ConfirmationNumber <= 0) return 0;
    session.Clear();
  }
  double rate = pages / Seconds(start);
  session.SignOff();
  return rate;
}

// The engine through IDispatch, the way a script does it: one out-message, Send per page.
double EngineRate(IDispatch* root, uint16_t port, int pages) {
  constexpr DISPID kDevice = 3, kPin = 4, kSecurityCode = 5, kOutBox = 6;
  constexpr DISPID kType = 7, kIpHost = 9, kPortNumber = 4, kConnect = 0x60020015, kDisConnect = 0x60020016;
  constexpr DISPID kAdd = 0x60020003, kAddresses = 3, kSend = 0x6002001B;
  Put(root, kPin, Var::Str(u"5551234"));
  Put(root, kSecurityCode, Var::Str(u"1234"));
  IDispatch* device = Get(root, kDevice).result.pdispVal;
  Put(device, kType, Var::I4(4));
  Put(device, kIpHost, Var::Str(u"127.0.0.1"));
  Put(device, kPortNumber, Var::I4(port));
  if (Call(device, kConnect).hr != S_OK) return 0;
  Outcome box = Get(root, kOutBox);
  Outcome message = Call(box.result.pdispVal, kAdd, {Var::Str(u"Benchmark page")});
  Outcome list = Get(message.result.pdispVal, kAddresses);
  Call(list.result.pdispVal, kAdd, {Var::Str(u"5550001"), Var::I4(1)});
  auto start = Clock::now();
  for (int i = 0; i < pages; ++i) {
    if (Call(message.result.pdispVal, kSend).hr != S_OK) return 0;
  }
  double rate = pages / Seconds(start);
  Call(device, kDisConnect);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 from atoi and so ends with status 2, like a count of zero or
  // less.
  int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (pages <= 0) return 2;
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "1234");
  uint16_t port = sim.StartTcp();

  // The two runs follow one another against the same service, so they do not compete with each
  // other.
  double library = LibraryRate(port, pages);

  EngineEnvironment env;
  if (!env.Module() || env.Register() != S_OK) return 1;
  CLSID clsid{};
  IDispatch* root = nullptr;
  if (CLSIDFromProgID(u"Vorlan.PagerSvr.1", &clsid) != S_OK ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&root)) != S_OK) {
    return 1;
  }
  double engine = EngineRate(root, port, pages);
  // The root is released while the service is still running and before env, declared earlier, is
  // destroyed.
  root->Release();
  sim.Stop();

  std::printf("pages: %d\nlibrary: %.0f pages/s\nengine (late-bound): %.0f pages/s\nratio engine/library: %.2f\n",
              pages, library, engine, library > 0 ? engine / library : 0.0);
  // Status 0 needs both rates above zero. The library's failure does not stop the engine's run, so
  // both figures are printed either way.
  return library > 0 && engine > 0 ? 0 : 1;
}
