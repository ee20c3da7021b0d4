#include "ui/aboutdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/version.h"

namespace {

// The box behind the letters.
void ShowCredits(QWidget* parent) {
  QDialog box(parent);
  box.setObjectName(QStringLiteral("credits"));
  box.setWindowTitle(QStringLiteral("Tolvar 3.0"));
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(new QLabel(QStringLiteral("Two-way paging for everyone."), &box));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Tolvar"));
  auto* layout = new QVBoxLayout(this);
  auto label = [this, layout](const QString& text, const char* name) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    layout->addWidget(l);
  };
  label(QString::fromLatin1(kProductName), "product");
  label(QStringLiteral("Version ") + QString::fromLatin1(kProductVersion), "version");
  label(QString::fromLatin1(kLegalCopyright), "copyright");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // Installed on the application because keys go to the widget with the focus, such as the OK
  // button, and not first to the dialog.
  qApp->installEventFilter(this);
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && isActiveWindow() && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Shift alone carries no text, so pressing it between two capitals does not break the run.
    if (text.size() == 1 && text[0].isPrint()) return Follow(text[0]);
  }
  return QDialog::eventFilter(watched, event);
}

bool CAboutDlg::Follow(QChar c) {
  if (c != QLatin1Char(kSequence[m_Matched])) {
    m_Matched = 0;
    return false;
  }
  if (kSequence[++m_Matched] == '\0') {
    m_Matched = 0;
    ShowCredits(this);
  }
  // A matched key stops here; let on, an unhandled one would meet this filter again at the parent
  // widget and be compared with the next letter.
  return true;
}
