/*
 * Builds the four folder views as pages of one stack, plus a blank page for "no folder", and
 * switches page, tool bar and focus together in SetCurrentView. The constructor makes no selection
 * itself, so the first SetCurrentView call has to come from outside. Command routing reads the
 * same m_CurrentView through CurrentTarget.
 */
#include "ui/viewframe.h"

#include <QStackedWidget>
#include <QToolBar>

#include "framework/commandids.h"
#include "framework/commandrouter.h"
#include "framework/storedocument.h"
#include "ui/deleteditemsview.h"
#include "ui/commandbars.h"
#include "ui/inboxview.h"
#include "ui/outboxview.h"
#include "ui/sentitemsview.h"
#include "ui/widgetengineui.h"
#include "ui/widgetviewseams.h"

// MakeBar can run in the initialiser list because it needs only the QMainWindow base, which is
// complete by then. The busy callback holds doc by reference, so the document must outlive the
// frame.
CViewFrame::CViewFrame(StoreDocument& doc, CommandRouter& router, QWidget* parent)
    : QMainWindow(parent),
      m_SentBar(MakeBar("Sent Items", router, {cmd::MessageStatus, kSeparator, cmd::Delete})),
      m_OutBar(MakeBar("OutBox", router,
                       {cmd::AddressBook, cmd::NewPage, cmd::SendNow, kSeparator, cmd::Delete})),
      m_InBar(MakeBar("InBox", router, {cmd::RetrieveNow, cmd::Reply, kSeparator, cmd::Delete})),
      m_Stack(new QStackedWidget(this)),
      m_Empty(new QWidget(m_Stack)),
      m_Seams(std::make_unique<WidgetViewSeams>(doc.Seams())),
      m_EngineUi(std::make_unique<WidgetEngineUi>(this, [&doc](bool busy) { doc.SetBusy(busy); })) {
  m_Views[kOutBox] = new COutBoxView(doc, m_Stack);
  m_Views[kInBox] = new CInBoxView(doc, m_Stack);
  m_Views[kSentItems] = new CSentItemsView(doc, m_Stack);
  m_Views[kDeletedItems] = new CDeletedView(doc, m_Stack);
  for (FolderListView* view : m_Views) m_Stack->addWidget(view);
  SetSeams(m_Seams.get(), m_EngineUi.get());
  m_Stack->addWidget(m_Empty);
  setCentralWidget(m_Stack);
  setWindowFlags(Qt::Widget);  // a main window always starts as a window of its own
}

// Left to Qt, the views would be deleted as children in the base class destructor, after the
// unique_ptr members holding the seams are already gone.
CViewFrame::~CViewFrame() {
  // The views go (writing their settings) while the seams they use still exist.
  for (FolderListView*& view : m_Views) {
    delete view;
    view = nullptr;
  }
}

// The pointers stay the caller's: the frame takes no ownership here and keeps its own pair in
// m_Seams and m_EngineUi.
void CViewFrame::SetSeams(ViewSeams* seams, EngineUi* engineUi) {
  for (FolderListView* view : m_Views) {
    view->SetSeams(seams);
    view->SetEngineUi(engineUi);
  }
}

QToolBar* CViewFrame::MakeBar(const char* name, CommandRouter& router, std::initializer_list<int> ids) {
  QToolBar* bar = MakeCommandBar(QString::fromLatin1(name), router, ids, this);
  addToolBar(Qt::TopToolBarArea, bar);
  return bar;
}

QToolBar* CViewFrame::BarOf(int index) const {
  switch (index) {
    case kOutBox:
      return m_OutBar;
    case kInBox:
      return m_InBar;
    case kSentItems:
      return m_SentBar;
    default:
      return nullptr;
  }
}

void CViewFrame::SetCurrentView(int index) {
  // Anything out of range, such as -1 or 9, becomes kNoFolder, so m_CurrentView is never negative
  // and CurrentTarget needs to test only the upper bound.
  if (index < 0 || index > kNoFolder) index = kNoFolder;
  m_CurrentView = index;
  setUpdatesEnabled(false);
  // Deleted items have no bar: BarOf returns null, which matches none of the three, so all are
  // hidden.
  for (QToolBar* bar : {m_OutBar, m_SentBar, m_InBar}) bar->setVisible(bar == BarOf(index));
  m_Stack->setCurrentWidget(index == kNoFolder ? m_Empty : static_cast<QWidget*>(m_Views[index]));
  setUpdatesEnabled(true);
  if (index != kNoFolder) m_Views[index]->setFocus();
}

QWidget* CViewFrame::GetView(int index) const { return FolderView(index); }

FolderListView* CViewFrame::FolderView(int index) const {
  return index >= 0 && index < kFolderCount ? m_Views[index] : nullptr;
}

CommandTarget* CViewFrame::CurrentTarget() const {
  return m_CurrentView < kFolderCount ? m_Views[m_CurrentView] : nullptr;
}
