// "Compose Page": recipients and reply addresses, the text, custom responses and the length against the
// recipients' smallest maximum, on a copy of a page that goes back to the caller only on Put or Send Now.
#pragma once
#include <cstdint>
#include <memory>

#include <QDialog>

#include "data/outmessage.h"
#include "ui/addresssink.h"

class CAddressBook;
class CAddressEdit;
class CAddressListBox;
class CImageButton;
class CommandRouter;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class CComposeDlg : public QDialog, public AddressSink {
  Q_OBJECT

 public:
  enum : int { kSendNow = 6 };  // the result after Send Now; Put in OutBox gives 1 and Cancel 2

  // book may be null (then nothing completes); router runs "&Address" and may be null.
  CComposeDlg(CAddressBook* book, COutMessage* target, QWidget* parent = nullptr, CommandRouter* router = nullptr);
  ~CComposeDlg() override;

  bool OnAddressAdd(std::unique_ptr<CAddress>& address) override;
  // Put in OutBox and Send Now: end the dialog with 1 or 6 when the page passes the checks.
  void OnPutInOutBox();
  void OnSendNow();
  void RecountRecipients();
  void UpdateLengthInfo();

  int32_t LengthLimit() const { return m_LengthLimit; }
  const COutMessage& WorkingCopy() const { return m_Work; }
  CAddressEdit* AddressEntry() const { return m_Entry; }
  CAddressListBox* RecipientList() const { return m_Recipients; }

  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void InitDialog();
  void LoadData();
  void SaveData();
  void ComputeMaxLength();
  int CountedLength() const;
  void OnResponsesClicked();
  void OnAddressBook();
  // The checks Put and Send Now share: false after a message box.
  bool CheckAddressed();
  // The responses edit's lines; a final line break ends the last line.
  QStringList ResponseLines() const;

  QCheckBox* m_ResponsesCheck;
  QPlainTextEdit* m_ResponsesEdit;
  QLabel* m_LengthLabel;
  CImageButton* m_AddressButton;
  CImageButton* m_PutButton;
  QPushButton* m_SendButton;
  QPushButton* m_CancelButton;
  QComboBox* m_Destination;
  QPlainTextEdit* m_TextEdit;
  CAddressListBox* m_Recipients;
  CAddressEdit* m_Entry;
  QComboBox* m_Priority;

  QString m_Text;
  int m_PriorityIndex = 1;
  QString m_LengthText;
  QString m_ResponsesText;
  CAddressBook* m_Book;
  COutMessage* m_Target;
  CommandRouter* m_Router;
  COutMessage m_Work;
  int32_t m_LengthLimit = 500;
  int m_SenderIdLength = 0;
  bool m_Warned = false;
  bool m_Ready = false;
};
