// Engine-command seams that record what the user would see and hear, and a pump hook for the engine's waits.
#pragma once
#include <string>
#include <vector>

#include "engine/engineui.h"
#include "engine/progresscallback.h"
#include "zelhooks.h"

namespace clientengine {

// Each seam call as one line: "busy 1", "show Sending...", "sound SystemAsterisk", "box Failed!", ...;
// the callback's signals as "progress box TEXT" and "label TEXT".
class RecordingUi : public EngineUi {
 public:
  RecordingUi() {
    QObject::connect(&callback, &ProgressCallback::messageRequested,
                     [this](const QString& t) { calls.push_back("progress box " + t.toStdString()); });
    QObject::connect(&callback, &ProgressCallback::statusTextChanged,
                     [this](const QString& t) { calls.push_back("label " + t.toStdString()); });
  }
  void SetBusy(bool busy) override { calls.push_back(busy ? "busy 1" : "busy 0"); }
  ProgressCallback* GetStatusWindow() override { return withWindow ? &callback : nullptr; }
  void ShowProgress(const QString& caption) override { calls.push_back("show " + caption.toStdString()); }
  void HideProgress() override { calls.push_back("hide"); }
  void ShowMessage(const QString& text) override { calls.push_back("box " + text.toStdString()); }
  void PlaySound(const QString& name) override { calls.push_back("sound " + name.toStdString()); }

  // The calls that start with prefix.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  std::vector<std::string> calls;
  ProgressCallback callback;
  bool withWindow = true;
};

// Lets the engine's waits run f (the stand-in for the program's event loop) for the guard's lifetime.
class PumpHook {
 public:
  explicit PumpHook(zel::PumpHook f) : previous_(zel::SetPumpHook(std::move(f))) {}
  ~PumpHook() { zel::SetPumpHook(std::move(previous_)); }
  PumpHook(const PumpHook&) = delete;
  PumpHook& operator=(const PumpHook&) = delete;

 private:
  zel::PumpHook previous_;
};

}  // namespace clientengine
