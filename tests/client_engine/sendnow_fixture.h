// A registered engine, a profile pointed at the simulated service, a store, and engine-command seams that
// record what the user would see and hear.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/address.h"
#include "data/messagestore.h"
#include "data/outmessage.h"
#include "data/profile.h"
#include "engine_fixture.h"
#include "pagesim.h"
#include "recording_ui.h"

namespace clientengine {

constexpr const char* kSubscriberPin = "5551234";
constexpr uint32_t kServiceTime = 1798000000;

class EngineCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(env_.Module(), nullptr) << zel::LoadLibraryError();
    ASSERT_EQ(env_.Register(), S_OK);
    sim_.AddSubscriber(kSubscriberPin, "1234");
    sim_.SetServiceTime(kServiceTime);
    port_ = sim_.StartTcp();
    profile_.WriteString("Subscriber", "Pin", kSubscriberPin);
    profile_.WriteString("Subscriber", "SecurityCode", "1234");
    profile_.WriteInt("Communication", "Type", 4);
    profile_.WriteString("Communication", "IP Host", "127.0.0.1");
    profile_.WriteInt("Communication", "IP Port", port_);
    doc_.CreateLists();
  }
  void TearDown() override { sim_.Stop(); }

 public:
  peer::PageSim& Sim() { return sim_; }
  MemoryProfile& Profile() { return profile_; }

 protected:

  // A page appended to the OutBox, so pages are walked in the order they were added.
  COutMessage* AddPage(const QString& text, const std::vector<QString>& pins = {"5550001"},
                       const QString& msgId = QString()) {
    auto page = std::make_unique<COutMessage>();
    page->SetText(text);
    page->SetMsgID(msgId);
    for (const QString& pin : pins) page->GetRecipients()->AddTail(std::make_unique<CAddress>(1, pin));
    return static_cast<COutMessage*>(doc_.GetOutBox()->AddTail(std::move(page)));
  }
  // The texts of a list's pages, head first.
  static std::vector<std::string> Texts(const CObList* list) {
    std::vector<std::string> out;
    for (const auto& ob : *list) out.push_back(static_cast<const COutMessage*>(ob.get())->GetText().toStdString());
    return out;
  }
  std::vector<std::string> ServiceTexts() const {
    std::vector<std::string> out;
    for (const auto& p : sim_.SentPages()) out.push_back(p.bodies.empty() ? "" : p.bodies[0].Text());
    return out;
  }
  // Every engine object of the last command is gone: the module could be unloaded.
  bool EngineReleased() const {
    return env_.Proc<DllCanUnloadNowFn>("DllCanUnloadNow")() == S_OK && ui_.callback.EngineReferences() == 0;
  }

  enginetest::EngineEnvironment env_;
  peer::PageSim sim_;
  uint16_t port_ = 0;
  MemoryProfile profile_;
  ScopedProfile scopedProfile_{profile_};
  CTolvarDoc doc_;
  RecordingUi ui_;
};

}  // namespace clientengine
