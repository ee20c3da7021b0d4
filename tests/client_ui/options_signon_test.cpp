// End to end: the subscriber's PIN and security code typed into the Options sheet, then Send Now signs on
// to the simulated service with them, while the registry file holds the code only sealed.
#include <QRadioButton>

#include "data/address.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "engine/sendnow.h"
#include "options_fixture.h"
#include "pagesim.h"
#include "recording_ui.h"
#include "zelmodule.h"

namespace {

TEST_F(OptionsTest, PinAndCodeFromOptionsSignOnToTheService) {
  HMODULE engine = LoadLibrary(ENGINE_DIR "/kelmin32.so");
  ASSERT_NE(engine, nullptr) << zel::LoadLibraryError();
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(GetProcAddress(engine, "DllRegisterServer"))(), S_OK);
  peer::PageSim sim;
  sim.AddSubscriber("5551234", "73S9q");
  const uint16_t port = sim.StartTcp();

  Open();
  SetText("Pin", "5551234");
  SetText("SecurityCode", "73S9q");
  GoTo(kConnection);
  SetText("IPHost", "127.0.0.1");
  SetText("IPPort", QString::number(port));
  sheet->accept();
  sheet.reset();
  EXPECT_EQ(ReadAll(Path("registry.reg")).find("73S9q"), std::string::npos);

  CTolvarDoc store;
  store.CreateLists();
  auto page = std::make_unique<COutMessage>();
  page->SetText("hello");
  page->GetRecipients()->AddTail(std::make_unique<CAddress>(1, "5550001"));
  store.GetOutBox()->AddTail(std::move(page));
  clientengine::RecordingUi ui;
  SendNow(store, ui);
  sim.Stop();
  ASSERT_EQ(sim.SignOns().size(), 1u);
  EXPECT_EQ(sim.SignOns()[0].user, "5551234");
  EXPECT_EQ(sim.SignOns()[0].password, "73S9q");
  EXPECT_TRUE(sim.SignOns()[0].accepted);
  EXPECT_EQ(sim.SentPages().size(), 1u);
  EXPECT_TRUE(store.GetOutBox()->IsEmpty());
  FreeLibrary(engine);
}

}  // namespace
