/*
 * Shows a sent page, its delivery events as a tree, and the text of the selected reply. Fill walks
 * the record's events once and creates items that each carry a pointer to their event; a change of
 * the current item leads to OnCurrentChanged, which gets the event back from that pointer. The
 * items do not own the events, so the record must outlive the dialog and its events must stay in
 * place while it is open.
 */
#include "ui/messagestatusdlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data/addressbook.h"
#include "data/event1.h"
#include "data/outmessage.h"

namespace {

constexpr int kEventRole = Qt::UserRole;

QPlainTextEdit* ReadOnlyEdit(const char* name, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(true);
  return edit;
}

// An & in the text makes the next letter an Alt shortcut that moves the focus to the buddy.
QLabel* Label(const char* text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setBuddy(buddy);
  return label;
}

// The pointer must be read back as void*, the type Item stored it with; another type would yield
// null.
const CEvent1* EventOf(const QTreeWidgetItem* item) {
  return item ? static_cast<const CEvent1*>(item->data(0, kEventRole).value<void*>()) : nullptr;
}

QTreeWidgetItem* Item(const QString& line, const CEvent1& event) {
  auto* item = new QTreeWidgetItem(QStringList{line});
  // The const is cast away only to fit the pointer into a void* variant; EventOf puts it back.
  item->setData(0, kEventRole, QVariant::fromValue(static_cast<void*>(const_cast<CEvent1*>(&event))));
  return item;
}

}  // namespace

// The child widgets are created in the order the header declares the members, not in the layout's
// order. Unless set otherwise, the Tab key follows that creation order: reply, tree, message.
CMessageStatusDlg::CMessageStatusDlg(CAddressBook* book, COutMessage& message, QWidget* parent)
    : QDialog(parent),
      m_Book(book),
      m_Record(message),
      m_Reply(ReadOnlyEdit("id1050", this)),
      m_Tree(new QTreeWidget(this)),
      m_Message(ReadOnlyEdit("id1004", this)) {
  setWindowTitle(QStringLiteral("Message Status"));
  setObjectName(QStringLiteral("Message Status"));
  m_Tree->setObjectName(QStringLiteral("id1003"));
  m_Tree->setHeaderHidden(true);
  m_Tree->setRootIsDecorated(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label("&Message Text:", m_Message, this));
  layout->addWidget(m_Message, 1);
  layout->addWidget(Label("&Status:", m_Tree, this));
  layout->addWidget(m_Tree, 2);
  layout->addWidget(Label("&Reply Text:", m_Reply, this));
  layout->addWidget(m_Reply, 1);
  resize(400, 330);
  // Connected before Fill, so that the selection made there already updates the reply box.
  connect(m_Tree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { OnCurrentChanged(current); });
  Fill();
}

QString CMessageStatusDlg::EventLine(const CEvent1& event, const QString& name) {
  const QString t = event.GetTimeText();
  switch (event.GetType()) {
    case 1:
      return QStringLiteral("Submitted to %1 at %2.").arg(name, t);
    case 2:
      return QStringLiteral("Delivered to %1 at %2.").arg(name, t);
    case 3:
      return QStringLiteral("Read by %1 at %2.").arg(name, t);
    case 4:
      // The reply is free text; joining it with + keeps a "%1" inside it as it stands.
      return name + QStringLiteral(" replied \"") + event.GetReply() + QStringLiteral("\" at ") + t + u'.';
    default:
      return QString();
  }
}

void CMessageStatusDlg::Fill() {
  m_Message->setPlainText(m_Record.ToMultiLineText());
  m_Tree->clear();
  if (const CObList* events = m_Record.GetEvents()) {
    QTreeWidgetItem* branch = nullptr;
    QString previous;
    for (const auto& ob : *events) {
      auto* e = dynamic_cast<const CEvent1*>(ob.get());
      if (!e) continue;
      const QString name = m_Book ? m_Book->LookupName(*e->GetRecipient()) : e->GetRecipient()->GetAddress();
      const QString line = EventLine(*e, name);
      // A new branch starts whenever the name differs from that of the event before, so Ann, Ann,
      // Bob, Ann gives three branches. The branch shows the line of its first event, and that
      // event appears again as its first child. Neighbouring recipients with the same name share a
      // branch.
      if (!branch || name != previous) {
        branch = Item(line, *e);
        m_Tree->addTopLevelItem(branch);
      }
      branch->addChild(Item(line, *e));
      previous = name;
    }
  }
  // Without events there is no first item, nothing is selected and the reply box stays empty.
  if (QTreeWidgetItem* first = m_Tree->topLevelItem(0)) m_Tree->setCurrentItem(first);
  m_Tree->setFocus();
}

// A null item or an event of another type empties the box, so an earlier reply does not linger.
void CMessageStatusDlg::OnCurrentChanged(QTreeWidgetItem* item) {
  const CEvent1* e = EventOf(item);
  m_Reply->setPlainText(e && e->GetType() == 4 ? e->GetReply() : QString());
}
