// Stands in for a folder's list view until that view exists: shows the folder's name and message count,
// and takes the commands the folder's view will handle (each reported through commandRun).
#pragma once
#include <QWidget>

#include "framework/commandtarget.h"
#include "framework/view.h"

class QLabel;
class StoreDocument;

class PlaceholderView : public QWidget, public View, public CommandTarget {
  Q_OBJECT

 public:
  PlaceholderView(int folder, StoreDocument& doc, QWidget* parent = nullptr);
  ~PlaceholderView() override;

  int Folder() const { return m_Folder; }
  void OnUpdate(View* sender, int64_t hint) override;
  bool OnCmdMsg(int id, bool* enabled) override;
  // The commands of the folder's view, by folder index.
  static bool FolderHandles(int folder, int id);

 Q_SIGNALS:
  void commandRun(int id);

 private:
  int m_Folder;
  StoreDocument& m_Doc;
  QLabel* m_Label;
};
