// The list of one message folder: its records as sortable rows with widths and
// order kept in the profile, refilled on every store update, and the commands
// each folder's view adds.
#pragma once
#include <QIcon>
#include <QTreeView>
#include <functional>
#include <memory>
#include <vector>

#include "framework/commandtarget.h"
#include "framework/view.h"
#include "models/foldercolumns.h"
#include "print/messageprint.h"

class CObList;
class CObject;
class EngineUi;
class FolderModel;
class StoreDocument;
class ViewSeams;

class FolderListView : public QTreeView, public View, public CommandTarget {
  Q_OBJECT

 public:
  // images: the row images by index.
  FolderListView(const FolderTable& table, std::vector<QIcon> images, StoreDocument& doc, QWidget* parent = nullptr);
  // Writes the column settings once they were loaded.
  ~FolderListView() override;

  void SetSeams(ViewSeams* seams) { m_Seams = seams; }
  void SetEngineUi(EngineUi* ui) { m_EngineUi = ui; }

  FolderModel* Model() const { return m_Model; }
  const FolderTable& Table() const { return m_Table; }

  // The first time: columns, default widths, then the stored settings. Every
  // time: a refill.
  void OnInitialUpdate() override;
  // Rebuilds the rows from the store's list and selects those the store marked
  // to be shown selected.
  void OnUpdate(View* sender, int64_t hint) override;

  // The records of the selected rows, in row order.
  std::vector<CObject*> SelectedRecords() const;
  bool HasSelection() const;

  void SaveColumnSettings();

  // Copy of the selected pages, Paste into the OutBox and Print, as the
  // folder's view offers them.
  bool CopyCommand(bool* enabled);
  bool PasteCommand(bool* enabled);
  // Delete as a move of the selected records to Deleted Items.
  bool MoveToDeletedCommand(bool* enabled);

 protected:
  // The row under a double click, or an invalid index for empty space.
  virtual void OnDoubleClick(const QModelIndex& hit) = 0;

  void mouseDoubleClickEvent(QMouseEvent* event) override;

  StoreDocument& Doc() const { return m_Doc; }
  ViewSeams& Seams() const { return *m_Seams; }
  EngineUi& Engine() const { return *m_EngineUi; }
  CObList* List() const;
  // Prints the selected rows' records of class T in row order, or the whole
  // list, as the printer's range says, with the layout for T.
  template <class T, class Layout>
  void PrintRecords(const QString& docName, Layout layout);
  // Moves the records from the list to the head of Deleted Items one by one,
  // under both lists' locks.
  void MoveToDeleted(const std::vector<CObject*>& records);

 private:
  // Asks for a printer and prints the layout on it; selection: the user chose
  // to print the selection.
  void Print(const QString& docName, const std::function<void(PageModel&, bool selection, const NameLookup&)>& layout);
  void SetDefaultColumnWidths();
  void LoadColumnSettings();
  void OnHeaderClicked(int column);

  const FolderTable& m_Table;
  StoreDocument& m_Doc;
  FolderModel* m_Model;
  ViewSeams* m_Seams = nullptr;
  EngineUi* m_EngineUi = nullptr;
  bool m_SettingsLoaded = false;
};

template <class T, class Layout>
void FolderListView::PrintRecords(const QString& docName, Layout layout) {
  Print(docName, [this, layout](PageModel& page, bool selection, const NameLookup& name) {
    std::vector<const T*> records;
    if (selection) {
      for (CObject* r : SelectedRecords())
        if (auto* t = dynamic_cast<const T*>(r)) records.push_back(t);
    } else {
      records = ListRecords<T>(List());
    }
    layout(page, records, selection ? PrintRange::Selection : PrintRange::All, name);
  });
}

