// What the store's commands open or start: dialogs, file choosers and Send Now, supplied by the windows.
#pragma once
#include <QString>

class CAddressBook;
class COutMessage;

class DocumentSeams {
 public:
  virtual ~DocumentSeams() = default;
  // The compose dialog over a new page: IDOK (put in the OutBox), IDYES (send now) or anything else.
  virtual int Compose(COutMessage& page, CAddressBook* book) = 0;
  // The options property sheet, modal; book may be null.
  virtual void Options(CAddressBook* book) = 0;
  // The address-book dialog, modal.
  virtual void EditAddressBook(CAddressBook* book) = 0;
  // Sends the OutBox, or only page when it is given.
  virtual void SendNow(COutMessage* page) = 0;
  // File choosers: an empty answer is a cancel. The open chooser offers store files ("Page History"); the
  // save chooser offers store files when filter is true.
  virtual QString AskOpenPath() = 0;
  virtual QString AskSavePath(const QString& suggested, bool storeFilter) = 0;
};
