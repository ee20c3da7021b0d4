// The About box: product name, version and copyright; typing its three letters in order opens a small box.
#pragma once
#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  // The letters, typed in this order with nothing between them.
  static constexpr char kSequence[] = "VOR";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Follows one typed character; true when it belongs to the sequence and is not passed on.
  bool Follow(QChar c);
  int m_Matched = 0;
};
