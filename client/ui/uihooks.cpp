/*
 * Connects the platform layer's hooks to Qt: InstallUiHooks registers the handlers, and a message
 * box request then arrives in ShowBox, which turns the Windows-style flags into a Qt box and its
 * answer back into an ID code. SetMainWindow and ShowBox share g_MainWindow, the fallback parent
 * for boxes that name no owner.
 */
#include "ui/uihooks.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "data/cp1252text.h"
#include "ui/lineconfigdlg.h"
#include "zellinedialog.h"

namespace {

HWND g_MainWindow = 0;

// The icon sits in the second hex digit of type and the button set in the lowest, so each switch
// masks its own part: MB_YESNO | MB_ICONQUESTION is 0x24, giving 0x20 here and 4 in ShowBox.
QMessageBox::Icon IconOf(DWORD type) {
  switch (type & 0xF0) {
    case MB_ICONSTOP:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int32_t ShowBox(HWND owner, const std::string& text, const std::string& caption, DWORD type) {
  auto* parent = static_cast<QWidget*>(zel::WindowFromHandle(owner ? owner : g_MainWindow));
  QMessageBox box(IconOf(type), FromCp1252(caption), FromCp1252(text), QMessageBox::NoButton, parent);
  // Plain text keeps Qt from reading a message that contains tags as rich text.
  box.setTextFormat(Qt::PlainText);
  switch (type & 0xF) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
  }
  switch (box.exec()) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDOK;
  }
}

}  // namespace

void InstallUiHooks() {
  zel::SetMessageBoxHook(ShowBox);
  zel::SetPumpHook([] { QCoreApplication::processEvents(); });
  zel::SetSoundHook([](DWORD) { QApplication::beep(); });
  zel::SetLineConfigDialogHook(CLineConfigDlg::Edit);
}

void SetMainWindow(QWidget* window) {
  // The old handle leaves the window table before a new one is taken; a null window just clears it
  // to 0.
  if (g_MainWindow) zel::UnregisterWindow(g_MainWindow);
  g_MainWindow = window ? zel::RegisterWindow(window) : 0;
}

HWND MainWindowHandle() { return g_MainWindow; }
