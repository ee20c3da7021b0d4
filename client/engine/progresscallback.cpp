/*
 * Turns the progress texts the engine puts into signals for the progress window. A put reaches
 * SetProgress through the dispatch object, which stores the text and lets OnProgressChanged choose
 * the signals. SetSession names the adapter that Cancel interrupts; it is not owned, so it must
 * stay alive until it is replaced or set to null.
 */
#include "engine/progresscallback.h"

#include "engine/adapters.h"
#include "engine/engineerrors.h"

const IID ProgressCallback::kIID = {0x12241281, 0xFC46, 0x11CF, {0x99, 0x88, 0x00, 0x80, 0x5F, 0x9C, 0x94, 0xA9}};

ProgressCallback::ProgressCallback(QObject* parent) : QObject(parent), dispatch_(kIID) {
  dispatch_.AddStringProperty(
      QStringLiteral("Progress"), [this] { return progress_; }, [this](const QString& t) { SetProgress(t); });
}

ProgressCallback::~ProgressCallback() = default;

void ProgressCallback::SetProgress(const QString& text) {
  progress_ = text;
  OnProgressChanged();
}

// Only the recipient limit changes the window's line; the limit and an invalid address get a box. Every
// other progress text shows nothing.
void ProgressCallback::OnProgressChanged() {
  if (progress_ == kLimitExceededText) {
    Q_EMIT messageRequested(kLimitExceededMessage);
    Q_EMIT statusTextChanged(kLimitExceededMessage);
  } else if (progress_.contains(QStringLiteral("Address invalid"))) {
    Q_EMIT messageRequested(progress_);
  }
}

void ProgressCallback::SetSession(const CPagerSession* session) {
  session_ = session;
  if (session) Q_EMIT statusTextChanged(kEstablishingText);
}

HRESULT ProgressCallback::Cancel() {
  if (!session_) return S_OK;
  // Engine exceptions become result codes here, so the caller learns of a failed interrupt from
  // the HRESULT.
  try {
    session_->Interrupt();
  } catch (const DispatchException& e) {
    return e.m_scError;
  } catch (const OleException& e) {
    return e.m_sc;
  }
  return S_OK;
}
