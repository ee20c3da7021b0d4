/*
 * Carries one engine command from start to finish. Run prepares the UI, the session and the locks;
 * Protected makes the engine calls and turns exceptions into a result code and a failure text; Run
 * then restores the UI and refreshes the views. A command started while another is marked as
 * running returns at once.
 */
#include "engine/enginecommand.h"

#include <vector>

#include "data/document.h"
#include "engine/engineerrors.h"
#include "engine/progresscallback.h"

namespace {

bool g_running = false;

// Marks an engine command as running for its lifetime.
class RunningMark {
 public:
  RunningMark() { g_running = true; }
  ~RunningMark() { g_running = false; }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;
};

// Takes the locks in order and leaves them in the same order.
class ListLocks {
 public:
  explicit ListLocks(std::initializer_list<std::recursive_mutex*> locks) : locks_(locks) {
    for (auto* m : locks_) m->lock();
  }
  ~ListLocks() { Release(); }
  void Release() {
    for (auto* m : locks_) m->unlock();
    // The emptied list makes a second Release do nothing, so Run can unlock early and the
    // destructor can still follow.
    locks_.clear();
  }
  ListLocks(const ListLocks&) = delete;
  ListLocks& operator=(const ListLocks&) = delete;

 private:
  std::vector<std::recursive_mutex*> locks_;
};

}  // namespace

HRESULT EngineCommand::Run(std::initializer_list<std::recursive_mutex*> locks, const AttachStep& attach,
                           const WorkStep& work) {
  if (g_running) return S_FALSE;
  RunningMark running;
  ui_.SetBusy(true);
  // Locals are destroyed in reverse order: the device is released before the session that holds
  // the root, and the running mark is cleared last.
  CPagerSession session;
  CPagerDevice device;
  QString failureText = kFailedText;
  ProgressCallback* window = ui_.GetStatusWindow();
  ListLocks held(locks);
  if (window) {
    ui_.ShowProgress(caption_);
    window->SetSession(&session);
  }
  const HRESULT result = Protected(session, device, window, attach, work, failureText);
  if (window) {
    ui_.HideProgress();
    // A Cancel after the command must not reach its adapter.
    window->SetSession(nullptr);
  }
  // Failure codes are negative. The text is the engine's description after a DispatchException,
  // and kFailedText otherwise.
  if (result < 0) ui_.ShowMessage(failureText);
  // The locks go before the views are updated, so the update does not run under them.
  held.Release();
  document_.UpdateAllViews(nullptr, 0);
  ui_.SetBusy(false);
  return result;
}

HRESULT EngineCommand::Protected(CPagerSession& session, CPagerDevice& device, ProgressCallback* window,
                                 const AttachStep& attach, const WorkStep& work, QString& failureText) {
  try {
    if (session.Attach() == E_UNEXPECTED) return E_UNEXPECTED;
    const _ITolvar& root = session.Root();
    device.Attach(root);
    attach(root);
    if (window) root.AddCallBack(window->GetIDispatch());
    device.Device().Connect();
    work();
    device.Device().DisConnect();
    if (window) root.RemoveCallBack(window->GetIDispatch());
    ui_.PlaySound(kSoundAsterisk);
    return S_OK;
  } catch (const DispatchException& e) {
    // This handler must precede the one for std::exception, its base class, or the engine's text
    // and status code would be lost.
    failureText = e.m_strDescription;
    ui_.PlaySound(kSoundExclamation);
    return e.m_scError;
  } catch (const std::exception&) {
    // An OleException ends here too, and its own code is replaced by E_FAIL.
    ui_.PlaySound(kSoundExclamation);
    return E_FAIL;
  }
}
