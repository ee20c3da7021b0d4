// The progress callback of the engine commands: the automation object whose "Progress" property the
// engine puts, what those texts make the progress window show, and the Cancel that interrupts the engine.
#pragma once
#include <QObject>
#include <QString>

#include "engine/automationobject.h"

class CPagerSession;

inline const QString kLimitExceededText = QStringLiteral("Limit exceeded 79.");
inline const QString kLimitExceededMessage = QStringLiteral("Maximum number of list receipients exceeds 50!");
inline const QString kInitializingText = QStringLiteral("Initializing...");
inline const QString kEstablishingText = QStringLiteral("Establishing connection...");

class ProgressCallback : public QObject {
  Q_OBJECT
 public:
  // {12241281-FC46-11CF-9988-00805F9C94A9}
  static const IID kIID;

  explicit ProgressCallback(QObject* parent = nullptr);
  ~ProgressCallback() override;

  // The object registered with the engine (not add-referenced).
  IDispatch* GetIDispatch() { return &dispatch_; }
  ULONG EngineReferences() const { return dispatch_.References(); }

  QString GetProgress() const { return progress_; }
  // Stores the text, then reacts to it.
  void SetProgress(const QString& text);

  // Remembers the running command's root adapter (null: none) and shows the connecting text.
  void SetSession(const CPagerSession* session);
  // Interrupts the engine's running operation through the remembered adapter; S_OK without one.
  HRESULT Cancel();

 Q_SIGNALS:
  // The window's one line of text changes.
  void statusTextChanged(const QString& text);
  // A non-modal message box with the exclamation icon.
  void messageRequested(const QString& text);

 private:
  void OnProgressChanged();

  AutomationObject dispatch_;
  const CPagerSession* session_ = nullptr;
  QString progress_;
};
