/*
 * Serves the engine's requests for progress, messages and sounds with windows over the main
 * window. The progress window is created by the first GetStatusWindow call; before that,
 * ShowProgress and HideProgress do nothing.
 */
#include "ui/widgetengineui.h"

#include <QMessageBox>

#include "data/document.h"
#include "zelhooks.h"

WidgetEngineUi::WidgetEngineUi(QWidget* mainWindow, std::function<void(bool)> setBusy)
    : mainWindow_(mainWindow), setBusy_(std::move(setBusy)) {}

// The QPointer turns null if the window was already destroyed elsewhere, so it cannot be deleted
// twice.
WidgetEngineUi::~WidgetEngineUi() { delete window_; }

void WidgetEngineUi::SetBusy(bool busy) {
  if (setBusy_) setBusy_(busy);
}

ProgressCallback* WidgetEngineUi::GetStatusWindow() {
  if (!window_) window_ = new ProgressWindow(mainWindow_);
  return &window_->Callback();
}

void WidgetEngineUi::ShowProgress(const QString& caption) {
  if (!window_) return;
  window_->setWindowTitle(caption);
  window_->show();
}

void WidgetEngineUi::HideProgress() {
  if (window_) window_->hide();
}

void WidgetEngineUi::ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, kAppName, text, QMessageBox::Ok, mainWindow_);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Any name other than kSoundAsterisk plays the exclamation sound.
void WidgetEngineUi::PlaySound(const QString& name) {
  MessageBeep(name == kSoundAsterisk ? MB_ICONASTERISK : MB_ICONEXCLAMATION);
}
