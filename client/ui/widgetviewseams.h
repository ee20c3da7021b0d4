// The folder views' seams filled with the program's windows. Compose goes
// through the store's dialog seam; the read-only message windows come with the
// compose dialogs and open nothing until then.
#pragma once
#include "ui/viewseams.h"

class DocumentSeams;

class WidgetViewSeams : public ViewSeams {
 public:
  explicit WidgetViewSeams(DocumentSeams& documentSeams) : m_DocumentSeams(documentSeams) {}

  int PopupMenu(QWidget* parent, const std::vector<MenuItem>& items) override;
  int Compose(COutMessage& page, CAddressBook* book, QWidget* parent) override;
  void ShowInMessage(CInMessage& message, QWidget* parent) override;
  void ShowOutMessage(COutMessage& message, QWidget* parent) override;
  void ShowMessageStatus(CAddressBook* book, COutMessage& message, QWidget* parent) override;
  bool ChoosePrinter(QPrinter& printer, QWidget* parent) override;
  void Beep() override;

 private:
  DocumentSeams& m_DocumentSeams;
};
