// The frame every engine command shares: busy mark, progress window, root and device, callback, connection,
// sounds, the failure box, the list locks and the views update. Every engine object of the command is
// released on every path.
#pragma once
#include <functional>
#include <initializer_list>
#include <mutex>

#include <QString>

#include "engine/adapters.h"
#include "engine/engineui.h"
#include "zeltypes.h"

class CDocument;

inline const QString kFailedText = QStringLiteral("Failed!");

class EngineCommand {
 public:
  // Attaches the command's own adapters to the root (before the callback is registered and the device
  // connected).
  using AttachStep = std::function<void(const _ITolvar& root)>;
  // The command's work over the open connection; per-record failures are its own to handle.
  using WorkStep = std::function<void()>;

  EngineCommand(CDocument& document, EngineUi& ui, const QString& caption)
      : document_(document), ui_(ui), caption_(caption) {}

  // Runs the frame with the locks taken in the order given. Returns the command's result code: 0, the
  // status code of a failure, E_UNEXPECTED when the engine cannot be created, E_FAIL for any other failure;
  // S_FALSE, doing nothing, while another engine command runs.
  HRESULT Run(std::initializer_list<std::recursive_mutex*> locks, const AttachStep& attach, const WorkStep& work);

 private:
  HRESULT Protected(CPagerSession& session, CPagerDevice& device, ProgressCallback* window,
                    const AttachStep& attach, const WorkStep& work, QString& failureText);

  CDocument& document_;
  EngineUi& ui_;
  QString caption_;
};
