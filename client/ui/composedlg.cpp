/*
 * Edits a page on a private working copy, m_Work, and copies it back to the target only when the
 * user puts it in the outbox or sends it. SaveData moves the controls into the members and the
 * working copy, and LoadData goes the other way, so an operation that reloads the dialog must save
 * first. Changes to the text, responses or recipients end in UpdateLengthInfo, which compares the
 * counted length with the limit and switches the two finishing buttons. Both finishing commands
 * pass through CheckAddressed, which also does the saving they rely on.
 */
#include "ui/composedlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/address.h"
#include "data/profile.h"
#include "engine/enginesettings.h"
#include "framework/commandids.h"
#include "framework/commandrouter.h"
#include "framework/messagebox.h"
#include "zelhooks.h"
#include "ui/addressedit.h"
#include "ui/addresslistbox.h"
#include "ui/edittext.h"
#include "ui/imagebutton.h"

namespace {

// These are the positions of the items added to m_Destination in BuildControls; OnAddressAdd
// compares the combo's current index with them, so the two orders must agree.
constexpr int kDestinationTo = 0;
constexpr int kDestinationReply = 1;
// Send Now cuts each response line to this many characters; Put in OutBox keeps lines whole.
constexpr qsizetype kResponseLineMax = 1023;

const QString kTooLongQuestion = QStringLiteral(
    "The message you have entered is longer than the maximum message length for at least one of the PINs you "
    "have entered.  Please reformat the message.");

// Only address type 1 counts as two-way; a null address does not. The result decides whether
// custom responses are offered.
bool IsTwoWay(const CAddress* address) { return address && address->GetType() == 1; }

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Tab leaves the edit instead of entering a tab character, so that the dialog's tab order also
// works from inside the text.
QPlainTextEdit* MultiLineEdit(const char* name) {
  auto* edit = Named(new QPlainTextEdit, name);
  edit->setTabChangesFocus(true);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return edit;
}

}  // namespace

// The controls must exist before InitDialog fills them. A sender id of 7 characters adds 8 to
// every counted length, one more than its size, while an empty id adds nothing.
CComposeDlg::CComposeDlg(CAddressBook* book, COutMessage* target, QWidget* parent, CommandRouter* router)
    : QDialog(parent), m_Book(book), m_Target(target), m_Router(router) {
  if (m_Target) m_Work.CopyFrom(*m_Target);
  const QString senderId = AppProfile().GetString(engine_settings::kSubscriber, engine_settings::kSenderID, QString());
  m_SenderIdLength = senderId.isEmpty() ? 0 : static_cast<int>(senderId.size()) + 1;
  BuildControls();
  InitDialog();
}

// The recipient rows point into the working copy, which goes before the child windows do.
CComposeDlg::~CComposeDlg() { m_Recipients->ResetContent(); }

// The widgets are created without a parent; they become children of the dialog, which then owns
// them, when their layouts are joined to the one installed on it.
void CComposeDlg::BuildControls() {
  setWindowTitle(QStringLiteral("Compose Page"));
  setObjectName(QStringLiteral("Compose Page"));
  m_Destination = Named(new QComboBox, "id1000");
  m_Destination->addItems({QStringLiteral("To:"), QStringLiteral("Reply:")});
  m_Entry = Named(new CAddressEdit, "id1001");
  m_Recipients = Named(new CAddressListBox, "id1003");
  m_LengthLabel = Named(new QLabel(QStringLiteral("Current Message Length:  0")), "id1045");
  m_TextEdit = MultiLineEdit("id1004");
  m_ResponsesCheck = Named(new QCheckBox(QStringLiteral("Custom &Responses")), "id1009");
  m_ResponsesEdit = MultiLineEdit("id1012");
  m_ResponsesEdit->setEnabled(false);
  auto* priorityLabel = new QLabel(QStringLiteral("Priority"));
  m_Priority = Named(new QComboBox, "id1013");
  m_Priority->addItems({QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("Urgent")});
  // The priority controls stay hidden and disabled, yet the combo still carries the page's
  // priority from LoadData to SaveData.
  for (QWidget* w : std::initializer_list<QWidget*>{priorityLabel, m_Priority}) {
    w->setEnabled(false);
    w->setVisible(false);
  }
  m_SendButton = Named(new QPushButton(QStringLiteral("&Send Now")), "id1030");
  m_SendButton->setDefault(true);
  m_PutButton = Named(new CImageButton, "id1");
  m_PutButton->setText(QStringLiteral("&Put in OutBox"));
  m_AddressButton = Named(new CImageButton, "id32787");
  m_AddressButton->setText(QStringLiteral("&Address"));
  m_CancelButton = Named(new QPushButton(QStringLiteral("&Cancel")), "id2");
  m_CancelButton->setAutoDefault(false);

  auto* top = new QHBoxLayout;
  top->addWidget(m_Destination);
  top->addWidget(m_Entry, 1);
  auto* left = new QVBoxLayout;
  left->addLayout(top);
  left->addWidget(m_Recipients, 2);
  left->addWidget(m_LengthLabel);
  left->addWidget(m_TextEdit, 3);
  left->addWidget(m_ResponsesCheck);
  left->addWidget(m_ResponsesEdit, 2);
  left->addWidget(priorityLabel);
  left->addWidget(m_Priority);
  auto* right = new QVBoxLayout;
  for (QWidget* b : std::initializer_list<QWidget*>{m_SendButton, m_PutButton, m_AddressButton, m_CancelButton})
    right->addWidget(b);
  right->addStretch();
  auto* all = new QHBoxLayout(this);
  all->addLayout(left, 1);
  all->addLayout(right);

  // Tab order can only be set between widgets of the same window, so this has to follow the
  // layouts, which give the widgets their common parent.
  QWidget* order[] = {m_Destination,     m_Entry,         m_Recipients, m_TextEdit,     m_ResponsesCheck,
                      m_ResponsesEdit,   m_SendButton,    m_PutButton,  m_AddressButton, m_CancelButton};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  resize(560, 360);

  connect(m_SendButton, &QPushButton::clicked, this, &CComposeDlg::OnSendNow);
  connect(m_PutButton, &QAbstractButton::clicked, this, &CComposeDlg::OnPutInOutBox);
  connect(m_CancelButton, &QPushButton::clicked, this, &CComposeDlg::reject);
  connect(m_AddressButton, &QAbstractButton::clicked, this, &CComposeDlg::OnAddressBook);
  connect(m_ResponsesCheck, &QCheckBox::clicked, this, &CComposeDlg::OnResponsesClicked);
  connect(m_Recipients, &CAddressListBox::AddressDeleted, this, [this](int32_t maxLength) {
    if (maxLength == m_LengthLimit) RecountRecipients();
  });
  // Filling the edits during set-up also emits textChanged. Until m_Ready is set these signals are
  // ignored, so no length warning can appear while the page is only half loaded.
  for (QPlainTextEdit* edit : {m_TextEdit, m_ResponsesEdit})
    connect(edit, &QPlainTextEdit::textChanged, this, [this] {
      if (m_Ready) UpdateLengthInfo();
    });
  // The filter lets the dialog see the text edit gaining focus; see eventFilter.
  m_TextEdit->installEventFilter(this);
}

// LoadData runs first because it writes m_ResponsesText, still empty at this point, into the
// responses edit. The stored responses are then joined with a line break after each one, and kept
// in m_ResponsesText as well so that a later LoadData finds edit and member in agreement. The edit
// is enabled before the first count, since a disabled one adds no length.
void CComposeDlg::InitDialog() {
  m_Entry->SetBook(m_Book);
  m_Entry->SetOwner(this);
  m_Recipients->SetBook(m_Book);
  LoadData();
  m_Destination->setCurrentIndex(kDestinationTo);
  if (const CStringArray* responses = m_Work.GetResponses(); responses && responses->GetSize() > 0) {
    QString text;
    for (const QString& r : responses->Strings()) text += r + u'\n';
    m_ResponsesText = text;
    m_ResponsesEdit->setPlainText(text);
    m_ResponsesEdit->setEnabled(true);
    m_ResponsesCheck->setChecked(true);
  }
  const CObList* to = m_Work.GetRecipients();
  const bool none = !to || to->IsEmpty();
  m_ResponsesCheck->setEnabled(none || IsTwoWay(to->At<CAddress>(0)));
  (none ? static_cast<QWidget*>(m_Entry) : m_TextEdit)->setFocus(Qt::OtherFocusReason);
  m_Ready = true;
  ComputeMaxLength();
  UpdateLengthInfo();
}

// Rebuilds the controls from the working copy and the saved members. The edits are set only when
// their text differs, because setPlainText would reset the cursor and the undo history. The list
// is emptied before it is refilled, as its rows hold plain pointers to the addresses in the
// working copy.
void CComposeDlg::LoadData() {
  const DWORD options = m_Work.GetOptions();
  // The highest set bit wins: options 6 gives index 2 (Urgent), 1 gives 0 (Low), and none of the
  // three bits gives 1 (Normal).
  m_PriorityIndex = (options & 4) ? 2 : (options & 2) ? 1 : (options & 1) ? 0 : 1;
  m_Text = EditorText(m_Work.GetText());
  if (m_TextEdit->toPlainText() != m_Text) m_TextEdit->setPlainText(m_Text);
  m_Priority->setCurrentIndex(m_PriorityIndex);
  m_LengthLabel->setText(m_LengthText.isEmpty() ? m_LengthLabel->text() : m_LengthText);
  if (m_ResponsesEdit->toPlainText() != m_ResponsesText) m_ResponsesEdit->setPlainText(m_ResponsesText);
  m_Recipients->ResetContent();
  for (auto [caption, list] : {std::pair{QStringLiteral("To:"), m_Work.GetRecipients()},
                               std::pair{QStringLiteral("Reply:"), m_Work.GetReplyTo()}}) {
    if (!list) continue;
    for (const auto& ob : *list)
      if (auto* a = dynamic_cast<CAddress*>(ob.get())) m_Recipients->AddItem({caption, a, list});
  }
}

void CComposeDlg::SaveData() {
  m_Text = m_TextEdit->toPlainText();
  m_PriorityIndex = m_Priority->currentIndex();
  m_ResponsesText = m_ResponsesEdit->toPlainText();
  // A text left as it was loaded keeps its own line breaks.
  if (EditorText(m_Work.GetText()) != m_Text) m_Work.SetText(m_Text);
  // The reverse of the mapping in LoadData: index 0, 1 or 2 becomes 1, 2 or 4, and an index
  // outside that range, such as -1 for no choice, becomes 2.
  static constexpr DWORD kOptions[] = {1, 2, 4};
  m_Work.SetOptions(kOptions[m_PriorityIndex >= 0 && m_PriorityIndex <= 2 ? m_PriorityIndex : 1]);
}

// A single To: address sets the limit outright, up or down. With several, the limit only comes
// down from its current value: starting at 500, maxima of 400 and 240 leave 240. Without a To:
// address the limit stays as it is.
void CComposeDlg::ComputeMaxLength() {
  const CObList* to = m_Work.GetRecipients();
  if (!to || to->IsEmpty()) return;
  if (to->GetCount() == 1) {
    if (const auto* only = to->At<CAddress>(0)) m_LengthLimit = only->GetMaxLength();
    return;
  }
  for (const auto& ob : *to)
    if (const auto* a = dynamic_cast<const CAddress*>(ob.get()); a && a->GetMaxLength() < m_LengthLimit)
      m_LengthLimit = a->GetMaxLength();
}

// Adds the text, the sender id share and, only while their edit is enabled, the responses. If the
// global CountedLength gives 200 for the text and 30 for the responses, a sender share of 8 makes
// 238, or 208 with the responses disabled.
int CComposeDlg::CountedLength() const {
  int counted = ::CountedLength(m_TextEdit->toPlainText()) + m_SenderIdLength;
  if (m_ResponsesEdit->isEnabled()) counted += ::CountedLength(m_ResponsesEdit->toPlainText());
  return counted;
}

// A length equal to the limit is still accepted; one more disables both finishing buttons until
// the text shrinks or the limit changes.
void CComposeDlg::UpdateLengthInfo() {
  ComputeMaxLength();
  const int counted = CountedLength();
  m_LengthText = QString::asprintf("Maximum Message Length:  %d     Current Message Length:  %d", m_LengthLimit, counted);
  m_LengthLabel->setText(m_LengthText);
  const bool tooLong = counted > m_LengthLimit;
  if (tooLong && !m_Warned) {
    // Set before the message box opens, because the box runs its own event loop and could bring
    // control back here. It is not reset, so the warning appears once per dialog while the label
    // and buttons keep following the length.
    m_Warned = true;
    AppMessageBox(QStringLiteral("Maximum Length exceeded!!"), MB_OK | MB_ICONEXCLAMATION);
    m_TextEdit->setFocus(Qt::OtherFocusReason);
  }
  m_SendButton->setEnabled(!tooLong);
  m_PutButton->setEnabled(!tooLong);
}

// Takes ownership of the address only when it returns true; on false the caller's pointer is
// untouched. SaveData has to come first, since the later LoadData refills the text edit from the
// working copy and would drop unsaved typing.
bool CComposeDlg::OnAddressAdd(std::unique_ptr<CAddress>& address) {
  SaveData();
  if (!address) return false;
  CObList* target = m_Destination->currentIndex() == kDestinationReply ? m_Work.GetReplyTo()
                    : m_Destination->currentIndex() == kDestinationTo ? m_Work.GetRecipients()
                                                                       : nullptr;
  if (m_Recipients->GetCount() == 1)
    m_LengthLimit = address->GetMaxLength();
  else if (address->GetMaxLength() < m_LengthLimit)
    m_LengthLimit = address->GetMaxLength();
  UpdateLengthInfo();
  // The address must be examined before the move below, which leaves the caller's pointer null.
  m_ResponsesCheck->setEnabled(IsTwoWay(address.get()));
  if (!target) return false;
  target->AddTail(std::move(address));
  LoadData();
  ComputeMaxLength();
  UpdateLengthInfo();
  return true;
}

// Walks the list box and not just the To: list, so reply addresses count too. One address that is
// not two-way disables the responses check box; an empty list enables it.
void CComposeDlg::RecountRecipients() {
  bool allTwoWay = true;
  for (int i = 0; i < m_Recipients->GetCount(); ++i) {
    const CAddress* a = m_Recipients->GetItem(i).Address;
    if (!a) continue;
    if (a->GetMaxLength() < m_LengthLimit) m_LengthLimit = a->GetMaxLength();
    allTwoWay = allTwoWay && IsTwoWay(a);
  }
  m_ResponsesCheck->setEnabled(allTwoWay);
  UpdateLengthInfo();
}

// The edit's enabled state decides whether CountedLength includes the responses, so it is changed
// before the length is updated.
void CComposeDlg::OnResponsesClicked() {
  m_ResponsesEdit->setEnabled(m_ResponsesCheck->isChecked());
  UpdateLengthInfo();
}

void CComposeDlg::OnAddressBook() {
  if (m_Router) m_Router->Route(cmd::AddressBook);
  // The address-book dialog may have changed or deleted any entry.
  m_Entry->BookChanged();
  m_Recipients->viewport()->update();
}

// Saves first so that the checks see what is typed now. Only the first problem is reported: with
// nothing but reply addresses the list count passes, and the separate test of the To: list catches
// it.
bool CComposeDlg::CheckAddressed() {
  SaveData();
  const char* problem = nullptr;
  const CObList* to = m_Work.GetRecipients();
  if (m_Work.GetText().isEmpty())
    problem = "No message text supplied!";
  else if (m_Recipients->GetCount() == 0)
    problem = "No recipient addresses!";
  else if (!to || to->IsEmpty())
    problem = "You must supply at least one To: address.";
  if (!problem) return true;
  AppMessageBox(QString::fromLatin1(problem), MB_OK | MB_ICONEXCLAMATION);
  return false;
}

// Splitting "Yes\nNo\n" gives "Yes", "No" and an empty piece, which is dropped; "Yes\nNo" gives
// the same two lines. An empty text gives no lines at all, while blank lines in the middle are
// kept.
QStringList CComposeDlg::ResponseLines() const {
  QStringList lines = m_ResponsesText.split(u'\n');
  if (m_ResponsesText.endsWith(u'\n') || m_ResponsesText.isEmpty()) lines.removeLast();
  return lines;
}

// This is public and can run without the button, so it tests the length itself and lets the user
// go ahead anyway. The old responses are removed even when the box is unticked, which is how
// unticking it discards them.
void CComposeDlg::OnPutInOutBox() {
  if (!CheckAddressed()) return;
  if (CountedLength() > m_LengthLimit && AppMessageBox(kTooLongQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    m_TextEdit->setFocus(Qt::OtherFocusReason);
    return;
  }
  CStringArray* responses = m_Work.GetResponses();
  responses->RemoveAll();
  if (m_ResponsesCheck->isChecked())
    for (const QString& line : ResponseLines()) responses->Add(line);
  if (m_Target) m_Target->CopyFrom(m_Work);
  done(QDialog::Accepted);
}

// Unlike Put in OutBox, this drops blank response lines and shortens long ones: a line of 2000
// characters keeps its first 1023. It asks no length question; the button itself is disabled while
// the text is too long.
void CComposeDlg::OnSendNow() {
  if (!CheckAddressed()) return;
  CStringArray* responses = m_Work.GetResponses();
  responses->RemoveAll();
  if (m_ResponsesCheck->isChecked())
    for (const QString& line : ResponseLines())
      if (!line.isEmpty()) responses->Add(line.left(kResponseLineMax));
  if (m_Target) m_Target->CopyFrom(m_Work);
  done(kSendNow);
}

// Escape and closing the window arrive here as well as the Cancel button. The result is IDCANCEL
// instead of Qt's usual 0, and the target is left unchanged.
void CComposeDlg::reject() { done(IDCANCEL); }

// Moving to the text clears the selected recipients. The event is still passed on, so the edit
// gets its focus as usual.
bool CComposeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_TextEdit && event->type() == QEvent::FocusIn) m_Recipients->clearSelection();
  return QDialog::eventFilter(watched, event);
}
