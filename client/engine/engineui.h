// What an engine command shows while it runs: the seams the program's windows fill and tests record.
#pragma once
#include <QString>

class ProgressCallback;

inline const QString kSoundExclamation = QStringLiteral("SystemExclamation");
inline const QString kSoundAsterisk = QStringLiteral("SystemAsterisk");

class EngineUi {
 public:
  virtual ~EngineUi() = default;
  // Refreshes the enabled state of every command: the engine commands mark the start and the end.
  virtual void SetBusy(bool busy) = 0;
  // The progress window's callback, created on first use; null when there is no progress window.
  virtual ProgressCallback* GetStatusWindow() = 0;
  // Shows the progress window with the command's caption, or hides it.
  virtual void ShowProgress(const QString& caption) = 0;
  virtual void HideProgress() = 0;
  // A message box with an OK button and no icon.
  virtual void ShowMessage(const QString& text) = 0;
  // A system sound by name, played without waiting.
  virtual void PlaySound(const QString& name) = 0;
};
