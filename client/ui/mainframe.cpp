/*
 * Builds the main window around the split view and gives the command router its chain of targets,
 * from the folder outline to this frame. The frame itself handles page setup, exit, about and
 * switching panes. Closing goes through CanClose, which lets the document save and, when that
 * fails, asks whether to save elsewhere, discard or stay. Menus, tool bar and keys all take their
 * commands from the same router, so the window is built around it and detaches from it on
 * destruction.
 */
#include "ui/mainframe.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include "data/profile.h"
#include "framework/commandids.h"
#include "framework/commandrouter.h"
#include "framework/doctemplate.h"
#include "framework/documentseams.h"
#include "framework/storedocument.h"
#include "ui/aboutdialog.h"
#include "ui/commandbars.h"
#include "ui/outlineview.h"
#include "ui/topmostview.h"
#include "ui/viewframe.h"

CMainFrame::CMainFrame(StoreDocument& doc, DocTemplate& docTemplate, CommandRouter& router, QWidget* parent)
    : QMainWindow(parent), m_Doc(doc), m_Template(docTemplate), m_Router(router),
      m_TopMost(new CTopMostView(doc, router, this)) {
  setWindowTitle(kAppName);  // never the store's name
  setObjectName(QStringLiteral("Tolvar Class"));
  setCentralWidget(m_TopMost);
  // The order runs from the most specific target to the most general: the outline, which passes
  // commands on to the current folder view, then the document, the template and this frame. The
  // list is built anew on each call, and the function captures this frame, so the destructor has
  // to remove it.
  m_Router.SetChain([this] {
    return std::vector<CommandTarget*>{m_TopMost->OutLine(), &m_Doc, &m_Template, this};
  });
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  // Keys without a menu item.
  for (int id : std::initializer_list<int>{cmd::FileNew, cmd::FileOpen, cmd::FileSave, cmd::Refresh, cmd::Undo, cmd::Help, cmd::NextPane,
                 cmd::PrevPane, cmd::Escape})
    addAction(m_Router.Action(id));
  resize(640, 400);
  m_Router.UpdateAll();  // the folder tool bars made their actions before the chain existed
}

// The router is only referenced here and may outlive the frame. Clearing the chain keeps it from
// calling a function that holds a destroyed window.
CMainFrame::~CMainFrame() { m_Router.SetChain(nullptr); }

void CMainFrame::BuildMenus() {
  auto menu = [this](const char* title, std::initializer_list<int> ids) {
    AddCommands(menuBar()->addMenu(QString::fromLatin1(title)), m_Router, ids);
  };
  menu("&File", {cmd::Print, cmd::PrintSetup, kSeparator, cmd::Exit});
  menu("&Edit", {cmd::Cut, cmd::Copy, cmd::Paste, kSeparator, cmd::Delete});
  menu("&Tools", {cmd::SendNow, cmd::RetrieveNow, cmd::MessageStatus, cmd::Reply, kSeparator, cmd::AddressBook,
                  kSeparator, cmd::Options});
  menu("&Compose", {cmd::NewPage});
  menu("&Help", {cmd::HelpContents, kSeparator, cmd::About});
}

void CMainFrame::BuildToolBar() {
  m_ToolBar = MakeCommandBar(QStringLiteral("Standard"), m_Router,
                             {cmd::Cut, cmd::Copy, cmd::Paste, kSeparator, cmd::Print, kSeparator, cmd::AddressBook,
                              cmd::NewPage, kSeparator, cmd::Delete, kSeparator, cmd::About},
                             this);
  addToolBar(m_ToolBar);
}

void CMainFrame::BuildStatusBar() {
  m_SelectionPane = new QLabel(this);
  m_SelectionPane->setObjectName(QStringLiteral("selection"));
  // The width is measured once on the pattern text plus 30 pixels and then fixed, so the pane does
  // not grow or shrink with the numbers shown in it.
  m_SelectionPane->setFixedWidth(m_SelectionPane->fontMetrics().horizontalAdvance(QStringLiteral("%d of %d selected.")) +
                                 30);
  statusBar()->addPermanentWidget(m_SelectionPane);
}

// Made on first use and then kept, so that what the user picks in page setup is still there for
// later callers while the frame lives.
QPrinter& CMainFrame::Printer() {
  if (!m_Printer) m_Printer = std::make_unique<QPrinter>();
  return *m_Printer;
}

bool CMainFrame::OnCmdMsg(int id, bool* enabled) {
  // The id list and the switch belong together: a listed id without its own case lands in the
  // default branch and moves the focus between the panes.
  return HandleAlwaysEnabled(id, enabled, {cmd::PrintSetup, cmd::Exit, cmd::About, cmd::NextPane, cmd::PrevPane},
                             [this](int command) {
                               switch (command) {
                                 case cmd::PrintSetup: {
                                   QPageSetupDialog dialog(&Printer(), this);
                                   dialog.exec();
                                   break;
                                 }
                                 case cmd::Exit:
                                   close();
                                   break;
                                 case cmd::About: {
                                   CAboutDlg about(this);
                                   about.exec();
                                   break;
                                 }
                                 default:  // two panes: the next and the previous one are the same
                                   NextPane();
                               }
                             });
}

// From the tree the focus goes to the current folder view. From anywhere else, or when there is no
// current view, it goes to the tree, so repeated calls swap between the two.
void CMainFrame::NextPane() {
  QTreeWidget* tree = m_TopMost->OutLine()->Tree();
  QWidget* view = m_TopMost->ViewFrame()->GetView(m_TopMost->ViewFrame()->CurrentView());
  if (tree->hasFocus() && view)
    view->setFocus(Qt::OtherFocusReason);
  else
    tree->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (CanClose())
    event->accept();
  else
    event->ignore();
}

// True lets the window close. The loop condition asks the document again after each Save As, so
// the window closes only once the document agrees or the user picks Discard.
bool CMainFrame::CanClose() {
  if (m_Router.IsBusy()) return false;  // an engine command still works on the store
  while (!m_Doc.CanCloseFrame()) {
    switch (AskAfterFailedSave(m_Doc.GetLastError())) {
      case AfterFailedSave::SaveAs:
        // The result of SaveAs can be ignored: break leaves only the switch, and the loop then
        // asks the document again. A cancelled file dialog therefore brings the question back.
        // BookSaveFailed tells which of the two files, address book or store, needs the new path.
        SaveAs(m_Doc.BookSaveFailed());
        break;
      case AfterFailedSave::Discard:
        return true;
      case AfterFailedSave::Cancel:
        return false;
    }
  }
  return true;
}

// Anything but the two added buttons counts as Cancel, so dismissing the box with Escape keeps the
// window open and the data in memory.
CMainFrame::AfterFailedSave CMainFrame::AskAfterFailedSave(const QString& error) {
  QMessageBox box(QMessageBox::Warning, kAppName, error, QMessageBox::Cancel, this);
  // The error may contain characters such as < or &, for example from a file path; plain text
  // shows them as they are.
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("failed save"));
  QPushButton* saveAs = box.addButton(QStringLiteral("Save &As..."), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
  box.setDefaultButton(saveAs);
  box.exec();
  if (box.clickedButton() == saveAs) return AfterFailedSave::SaveAs;
  if (box.clickedButton() == discard) return AfterFailedSave::Discard;
  return AfterFailedSave::Cancel;
}

// Saves the address book or the store under a path the user picks. An empty path means that none
// was picked and gives false, as a failed save does.
bool CMainFrame::SaveAs(bool book) {
  if (book) {
    const QString path = m_Doc.Seams().AskSavePath(QStringLiteral("Address Book"), false);
    if (path.isEmpty() || !m_Doc.GetAddressBook()->Save(path)) return false;
    // The profile learns the new path only after the save worked, so a failure leaves the old
    // entry pointing at the old file.
    AppProfile().WriteString(kSectionAddressBook, kEntryFileName, m_Doc.GetAddressBook()->GetPathName());
    return true;
  }
  const QString path = m_Doc.Seams().AskSavePath(m_Doc.GetPathName(), true);
  return !path.isEmpty() && m_Doc.DoSave(path);
}
