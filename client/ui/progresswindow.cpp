/*
 * A modeless dialog around a callback object that the engine reports to. Status text from the
 * callback goes straight to the label, message requests open a warning box, and the Cancel button
 * calls back into the same object.
 */
#include "ui/progresswindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/document.h"

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent), text_(new QLabel(kInitializingText, this)), cancel_(new QPushButton(tr("&Cancel"), this)) {
  setObjectName(QStringLiteral("CStatus1"));
  setModal(false);
  text_->setObjectName(QStringLiteral("id1006"));
  text_->setAlignment(Qt::AlignCenter);
  // Plain text keeps angle brackets in a status line from being read as markup.
  text_->setTextFormat(Qt::PlainText);
  cancel_->setObjectName(QStringLiteral("id1007"));
  cancel_->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  connect(cancel_, &QPushButton::clicked, this, [this] { callback_.Cancel(); });
  connect(&callback_, &ProgressCallback::statusTextChanged, text_, &QLabel::setText);
  connect(&callback_, &ProgressCallback::messageRequested, this, &ProgressWindow::ShowProgressMessage);
}

void ProgressWindow::ShowProgressMessage(const QString& text) {
  // Allocated on the heap because show returns at once and the box must outlive this call; closing
  // it deletes it.
  auto* box = new QMessageBox(QMessageBox::Warning, kAppName, text, QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("ProgressMessage"));
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Not even window-modal: Cancel stays live under the box.
  box->setModal(false);
  box->show();
}
