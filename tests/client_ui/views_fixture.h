// Folder-view tests: the shell with recording view seams and engine-command
// seams, and records to fill the folders with.
#pragma once
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPrinter>
#include <QTest>
#include <QTreeWidget>

#include "data/event1.h"
#include "data/inmessage.h"
#include "data/outmessage.h"
#include "models/foldermodel.h"
#include "recording_ui.h"
#include "ui/folderlistview.h"
#include "ui/outlineview.h"
#include "ui/topmostview.h"
#include "ui/viewframe.h"
#include "ui/viewseams.h"
#include "uitest.h"

// Records what the views opened and answers as the test says.
class FakeViewSeams : public ViewSeams {
 public:
  std::vector<std::vector<MenuItem>> menus;
  // The item id returned from each popup; 0 stands for a menu dismissed without a choice.
  int menuAnswer = 0;
  std::vector<COutMessage*> composed;  // the pages the compose dialog got (valid during the call only)
  std::vector<std::string> composedTexts;
  std::function<void(COutMessage&)> onCompose;
  int composeAnswer = IDCANCEL;
  std::vector<std::string> opened;  // "in TEXT", "out TEXT", "status TEXT"
  int beeps = 0;
  int printersAsked = 0;
  bool printCancel = false;
  bool printSelection = false;
  QString pdfPath;

  int PopupMenu(QWidget*, const std::vector<MenuItem>& items) override {
    menus.push_back(items);
    return menuAnswer;
  }
  int Compose(COutMessage& page, CAddressBook*, QWidget*) override {
    composed.push_back(&page);
    // Taken before onCompose runs, so composedTexts holds the page as the view prepared it and not
    // the edited text.
    composedTexts.push_back(page.GetText().toStdString());
    if (onCompose) onCompose(page);
    return composeAnswer;
  }
  void ShowInMessage(CInMessage& m, QWidget*) override { opened.push_back("in " + m.GetText().toStdString()); }
  void ShowOutMessage(COutMessage& m, QWidget*) override { opened.push_back("out " + m.GetText().toStdString()); }
  void ShowMessageStatus(CAddressBook*, COutMessage& m, QWidget*) override {
    opened.push_back("status " + m.GetText().toStdString());
  }
  bool ChoosePrinter(QPrinter& printer, QWidget*) override {
    ++printersAsked;
    if (printCancel) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    printer.setPrintRange(printSelection ? QPrinter::Selection : QPrinter::AllPages);
    return true;
  }
  void Beep() override { ++beeps; }
};

class ViewsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    viewSeams.pdfPath = Path("print.pdf");
    ui.withWindow = false;
    // The seams belong to the view frame in use. A test that builds a new main frame has to set
    // them again.
    Views()->SetSeams(&viewSeams, &ui);
  }
  void TearDown() override {
    // The clipboard belongs to the application and would carry a copied page into the next test.
    QApplication::clipboard()->clear();
    ShellTest::TearDown();
  }

  CViewFrame* Views() { return frame->TopMost()->ViewFrame(); }
  FolderListView* View(int folder) { return Views()->FolderView(folder); }
  // Switches folders through the outline tree, as a user does, and handles the queued events so
  // that the view has followed before a test clicks in it.
  void Select(int folder) {
    frame->TopMost()->OutLine()->Tree()->setCurrentItem(frame->TopMost()->OutLine()->ItemOf(folder));
    QApplication::processEvents();
  }
  bool Enabled(int id) {
    // An action keeps its last state until the next update, so without this the answer could
    // predate the latest selection or record.
    router->UpdateAll();
    return router->Action(id)->isEnabled();
  }
  // True means the command was handled, even if the user then cancelled it.
  bool Run(int id) { return router->Route(id); }

  // The list owns the page, and the returned pointer is good as long as the page exists. Views
  // show it only after a refresh such as UpdateAllViews.
  static COutMessage* AddPage(CObList* list, const QString& text, int64_t time, bool tail = true) {
    auto page = std::make_unique<COutMessage>();
    page->SetText(text);
    page->SetTime(time);
    page->GetRecipients()->AddTail(std::make_unique<CAddress>(1, "5550001"));
    return static_cast<COutMessage*>(tail ? list->AddTail(std::move(page)) : list->AddHead(std::move(page)));
  }
  static CInMessage* AddReceived(CObList* list, const QString& text, int64_t time, const QString& from = "5552222",
                                 const QString& msgId = QString()) {
    auto m = std::make_unique<CInMessage>();
    m->SetText(text);
    m->SetTime(time);
    m->GetSender()->SetAddress(from);
    // With no ID given the text serves as one, so records with different texts get different IDs.
    m->SetMsgID(msgId.isEmpty() ? text : msgId);
    return static_cast<CInMessage*>(list->AddTail(std::move(m)));
  }
  // The cell texts of a column, top row first.
  std::vector<std::string> Column(int folder, int column = 0) {
    std::vector<std::string> out;
    FolderModel* m = View(folder)->Model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, column).data().toString().toStdString());
    return out;
  }
  // Stored texts in list order, unlike Column, which gives the shown texts in sorted order.
  // Deleted Items mixes both kinds of record, hence the two casts.
  static std::vector<std::string> ListTexts(const CObList* list) {
    std::vector<std::string> out;
    for (const auto& ob : *list) {
      if (auto* o = dynamic_cast<const COutMessage*>(ob.get())) out.push_back(o->GetText().toStdString());
      if (auto* i = dynamic_cast<const CInMessage*>(ob.get())) out.push_back(i->GetText().toStdString());
    }
    return out;
  }
  // Selects the rows of a view whose first column reads as given (and makes the
  // first current).
  void SelectRows(int folder, const std::vector<QString>& texts) {
    FolderListView* v = View(folder);
    v->clearSelection();
    bool first = true;
    for (int r = 0; r < v->Model()->rowCount(); ++r)
      for (const QString& t : texts)
        if (v->Model()->index(r, 0).data().toString() == t) {
          const QModelIndex i = v->Model()->index(r, 0);
          // NoUpdate moves the current row without touching the selection. The topmost matching
          // row becomes current, whatever the order of texts.
          if (first) v->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
          v->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
          first = false;
        }
  }
  void ClickHeader(int folder, int column) {
    QHeaderView* h = View(folder)->header();
    // The middle of the section in viewport coordinates: one that starts at 100 and is 60 wide is
    // clicked at x 130.
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseMove(h->viewport(), at);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
  }

  // The views hold pointers to these two. They are destroyed before the base's members, so the
  // frame must already be gone, which ShellTest::TearDown sees to.
  FakeViewSeams viewSeams;
  clientengine::RecordingUi ui;
};
