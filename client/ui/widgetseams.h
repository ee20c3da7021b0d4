// The windows' side of what the store's commands open. The compose dialog and Send Now come with their own
// parts of the program; until then they are empty.
#pragma once
#include "framework/documentseams.h"

class QWidget;

class WidgetSeams : public DocumentSeams {
 public:
  // owner: the window the choosers belong to (may change once the main window exists).
  void SetOwner(QWidget* owner) { m_Owner = owner; }

  int Compose(COutMessage& page, CAddressBook* book) override;
  void Options(CAddressBook* book) override;
  void EditAddressBook(CAddressBook* book) override;
  void SendNow(COutMessage* page) override;
  QString AskOpenPath() override;
  QString AskSavePath(const QString& suggested, bool storeFilter) override;

 private:
  QWidget* m_Owner = nullptr;
};
