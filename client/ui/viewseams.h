// What the folder views open and ask of the user: pop-up menus, the message
// dialogs and the beep. The program's windows fill it; tests record.
#pragma once
#include <QString>
#include <vector>

class CAddressBook;
class CInMessage;
class COutMessage;
class QPrinter;
class QWidget;

class ViewSeams {
 public:
  struct MenuItem {
    int id;
    QString text;
  };

  virtual ~ViewSeams() = default;
  // A pop-up menu at the mouse cursor; the chosen item's id, 0 when dismissed.
  virtual int PopupMenu(QWidget* parent, const std::vector<MenuItem>& items) = 0;
  // The compose dialog over page, modal: IDOK (put in the OutBox), IDYES (send
  // now) or anything else.
  virtual int Compose(COutMessage& page, CAddressBook* book, QWidget* parent) = 0;
  // The read-only windows of a received and of an outgoing message, modal.
  virtual void ShowInMessage(CInMessage& message, QWidget* parent) = 0;
  virtual void ShowOutMessage(COutMessage& message, QWidget* parent) = 0;
  // The message status window, modal.
  virtual void ShowMessageStatus(CAddressBook* book, COutMessage& message, QWidget* parent) = 0;
  // The print dialog over printer, offering the selection; false when
  // cancelled.
  virtual bool ChoosePrinter(QPrinter& printer, QWidget* parent) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
};
