// The small modeless window shown while an engine command runs: the command's caption, one line of text,
// and a Cancel that interrupts the engine.
#pragma once
#include <QDialog>

#include "engine/progresscallback.h"

class QLabel;
class QPushButton;

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  // Created hidden; parent: the main window.
  explicit ProgressWindow(QWidget* parent = nullptr);

  // The automation object the commands register with the engine.
  ProgressCallback& Callback() { return callback_; }
  QLabel* StatusText() const { return text_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  // A non-modal box with the exclamation icon; the engine's call goes on under it.
  void ShowProgressMessage(const QString& text);

  ProgressCallback callback_;
  QLabel* text_;
  QPushButton* cancel_;
};
