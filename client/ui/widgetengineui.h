// The engine commands' seams filled with the program's windows: the progress window over the main window,
// message boxes, system sounds and the busy mark.
#pragma once
#include <functional>

#include <QPointer>

#include "engine/engineui.h"
#include "ui/progresswindow.h"

class QWidget;

class WidgetEngineUi : public EngineUi {
 public:
  // setBusy refreshes the enabled state of the program's commands.
  WidgetEngineUi(QWidget* mainWindow, std::function<void(bool)> setBusy);
  ~WidgetEngineUi() override;

  void SetBusy(bool busy) override;
  ProgressCallback* GetStatusWindow() override;
  void ShowProgress(const QString& caption) override;
  void HideProgress() override;
  void ShowMessage(const QString& text) override;
  void PlaySound(const QString& name) override;

  // Null until the first engine command.
  ProgressWindow* Window() const { return window_; }

 private:
  QWidget* mainWindow_;
  std::function<void(bool)> setBusy_;
  QPointer<ProgressWindow> window_;
};
