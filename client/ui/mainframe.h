// The main window: menus, tool bar and status bar around the split view, and the close that saves the store.
#pragma once
#include <memory>

#include <QMainWindow>

#include "framework/commandtarget.h"

class CTopMostView;
class CommandRouter;
class DocTemplate;
class QLabel;
class QPrinter;
class QToolBar;
class StoreDocument;

class CMainFrame : public QMainWindow, public CommandTarget {
  Q_OBJECT

 public:
  CMainFrame(StoreDocument& doc, DocTemplate& docTemplate, CommandRouter& router, QWidget* parent = nullptr);
  ~CMainFrame() override;

  CTopMostView* TopMost() const { return m_TopMost; }
  QToolBar* ToolBar() const { return m_ToolBar; }
  QLabel* SelectionPane() const { return m_SelectionPane; }
  QPrinter& Printer();

  // Print Setup, Exit, About and the pane keys.
  bool OnCmdMsg(int id, bool* enabled) override;

  // What a failed save at close offers.
  enum class AfterFailedSave { SaveAs, Discard, Cancel };

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  bool CanClose();
  AfterFailedSave AskAfterFailedSave(const QString& error);
  bool SaveAs(bool book);
  void NextPane();

  StoreDocument& m_Doc;
  DocTemplate& m_Template;
  CommandRouter& m_Router;
  CTopMostView* m_TopMost;
  QToolBar* m_ToolBar = nullptr;
  QLabel* m_SelectionPane = nullptr;
  std::unique_ptr<QPrinter> m_Printer;
};
