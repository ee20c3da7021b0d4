// The windows' side of what the store's commands open. The options sheet and the address-book dialog come
// with their own parts of the program; until then they are empty.
#pragma once
#include <memory>

#include "framework/documentseams.h"

class CTolvarDoc;
class CommandRouter;
class EngineUi;
class QWidget;

class WidgetSeams : public DocumentSeams {
 public:
  // owner: the window the choosers belong to (may change once the main window exists).
  void SetOwner(QWidget* owner) { m_Owner = owner; }
  // The router the compose dialog's "&Address" goes through.
  void SetRouter(CommandRouter* router) { m_Router = router; }
  // The store Send Now works on and the windows it shows; without them Send Now does nothing.
  void SetEngine(CTolvarDoc* doc, std::unique_ptr<EngineUi> ui);
  ~WidgetSeams() override;

  int Compose(COutMessage& page, CAddressBook* book) override;
  void Options(CAddressBook* book) override;
  void EditAddressBook(CAddressBook* book) override;
  void SendNow(COutMessage* page) override;
  QString AskOpenPath() override;
  QString AskSavePath(const QString& suggested, bool storeFilter) override;

 private:
  QWidget* m_Owner = nullptr;
  CommandRouter* m_Router = nullptr;
  CTolvarDoc* m_Doc = nullptr;
  std::unique_ptr<EngineUi> m_EngineUi;
};
