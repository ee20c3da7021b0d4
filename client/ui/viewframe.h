// The inner frame of the right pane: the four folder views, shown one at a time, and three folder tool bars.
#pragma once
#include <array>
#include <memory>

#include <QMainWindow>

#include "ui/folderindex.h"

class CommandRouter;
class CommandTarget;
class QStackedWidget;
class QToolBar;
class StoreDocument;
class EngineUi;
class FolderListView;
class ViewSeams;

class CViewFrame : public QMainWindow {
  Q_OBJECT

 public:
  CViewFrame(StoreDocument& doc, CommandRouter& router, QWidget* parent = nullptr);
  ~CViewFrame() override;

  // Shows the folder's view and tool bar (index 0-3) or nothing (4), and hides the others.
  void SetCurrentView(int index);
  int CurrentView() const { return m_CurrentView; }
  // The view of a folder, or null.
  QWidget* GetView(int index) const;
  FolderListView* FolderView(int index) const;
  // What the folder views open and ask, and the engine commands' windows; tests put in their own.
  void SetSeams(ViewSeams* seams, EngineUi* engineUi);
  // The view that gets commands first, or null when no folder is shown.
  CommandTarget* CurrentTarget() const;
  QToolBar* SentItemsBar() const { return m_SentBar; }
  QToolBar* OutBoxBar() const { return m_OutBar; }
  QToolBar* InBoxBar() const { return m_InBar; }
  // The tool bar shown with a folder, or null.
  QToolBar* BarOf(int index) const;

 private:
  QToolBar* MakeBar(const char* name, CommandRouter& router, std::initializer_list<int> ids);

  int m_CurrentView = kInBox;
  QToolBar* m_SentBar;
  QToolBar* m_OutBar;
  QToolBar* m_InBar;
  QStackedWidget* m_Stack;
  QWidget* m_Empty;
  std::unique_ptr<ViewSeams> m_Seams;
  std::unique_ptr<EngineUi> m_EngineUi;
  std::array<FolderListView*, kFolderCount> m_Views{};
};
