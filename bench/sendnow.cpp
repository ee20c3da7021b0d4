// bench_sendnow [pages]: Send Now through the client's engine binding against the simulated service on
// 127.0.0.1: the time from the click to the page the service records, and pages per second for a full
// OutBox, beside the engine's own late-bound rate driven by zelscript in the same run.
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "data/address.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "engine/sendnow.h"
#include "pagesim.h"
#include "scoped_registry.h"
#include "ui/widgetengineui.h"
#include "zelcom.h"
#include "zelhooks.h"
#include "zelmodule.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void AddPages(CTolvarDoc& doc, int n) {
  for (int i = 0; i < n; ++i) {
    auto page = std::make_unique<COutMessage>();
    page->SetText("Benchmark page");
    page->GetRecipients()->AddTail(std::make_unique<CAddress>(1, "5550001"));
    doc.GetOutBox()->AddTail(std::move(page));
  }
}

// Wall time of zelscript sending `pages` pages over one connection (start-up and sign-on included).
double ScriptSeconds(const std::string& dir, uint16_t port, int pages) {
  const std::string path = dir + "/send" + std::to_string(pages) + ".zs";
  {
    std::ofstream s(path);
    s << "set root = CreateObject(\"Vorlan.PagerSvr.1\")\nroot.Pin = \"5551234\"\nroot.SecurityCode = \"1234\"\n"
      << "set dev = root.Device\ndev.Type = 4\ndev.IP_Host = \"127.0.0.1\"\ndev.PortNumber = " << port << "\n"
      << "dev.Connect\nset m = root.OutBox.Add(\"Benchmark page\")\nm.Addresses.Add \"5550001\", 1\n";
    for (int i = 0; i < pages; ++i) s << "m.Send\n";
    s << "dev.DisConnect\n";
  }
  const std::string command = std::string(ZELSCRIPT_PATH) + " --register " + KELMIN32_PATH + " " + path + " >/dev/null";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const auto end = Clock::now();
  return status == 0 ? Seconds(start, end) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  if (pages <= 0) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  zeltest::ScopedRegistry registry;
  const std::string& dir = registry.dir();
  HMODULE engine = LoadLibrary(KELMIN32_PATH);
  if (!engine) return 1;
  auto reg = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(engine, "DllRegisterServer"));
  if (!reg || reg() != S_OK) return 1;

  peer::PageSim sim;
  sim.AddSubscriber("5551234", "1234");
  const uint16_t port = sim.StartTcp();
  MemoryProfile profile;
  ScopedProfile scoped(profile);
  profile.WriteString("Subscriber", "Pin", "5551234");
  profile.WriteString("Subscriber", "SecurityCode", "1234");
  profile.WriteString("Communication", "IP Host", "127.0.0.1");
  profile.WriteInt("Communication", "IP Port", port);

  CTolvarDoc doc;
  doc.CreateLists();
  QWidget mainWindow;
  WidgetEngineUi ui(&mainWindow, nullptr);
  QPushButton sendNow("Send Now", &mainWindow);
  QObject::connect(&sendNow, &QPushButton::clicked, [&] { SendNow(doc, ui); });
  mainWindow.show();

  // Click to page: the service's record of the page is seen from the engine's waits.
  Clock::time_point recorded{};
  zel::SetPumpHook([&] {
    QCoreApplication::processEvents();
    if (recorded == Clock::time_point{} && !sim.SentPages().empty()) recorded = Clock::now();
  });
  AddPages(doc, 1);
  const auto click = Clock::now();
  QTest::mouseClick(&sendNow, Qt::LeftButton);
  const auto clickDone = Clock::now();
  if (recorded == Clock::time_point{}) recorded = clickDone;  // the wait was never pumped after the record

  // A full OutBox.
  AddPages(doc, pages);
  const size_t before = sim.SentPages().size();
  const auto start = Clock::now();
  SendNow(doc, ui);
  const double clientSeconds = Seconds(start, Clock::now());
  const bool allSent = sim.SentPages().size() == before + static_cast<size_t>(pages) && doc.GetOutBox()->IsEmpty();
  zel::SetPumpHook(nullptr);

  // The engine alone, late-bound from a script: the pages' share of the run, without start-up.
  const double scriptBase = ScriptSeconds(dir, port, 0);
  const double scriptFull = ScriptSeconds(dir, port, pages);
  sim.Stop();
  if (!allSent || scriptBase < 0 || scriptFull <= scriptBase) return 1;

  const double clientRate = pages / clientSeconds;
  const double engineRate = pages / (scriptFull - scriptBase);
  std::printf("click to page recorded: %.1f ms (click to command end %.1f ms)\n",
              1000 * Seconds(click, recorded), 1000 * Seconds(click, clickDone));
  std::printf("Send Now, %d-page OutBox: %.0f pages/s\n", pages, clientRate);
  std::printf("engine late-bound by zelscript: %.0f pages/s\n", engineRate);
  std::printf("ratio Send Now / engine: %.2f\n", clientRate / engineRate);
  return 0;
}
