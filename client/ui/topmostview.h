// The main frame's one view: a splitter with the folder tree on the left and the inner frame on the right.
#pragma once
#include <QSplitter>

class COutLineView;
class CViewFrame;
class CommandRouter;
class StoreDocument;

class CTopMostView : public QSplitter {
  Q_OBJECT

 public:
  CTopMostView(StoreDocument& doc, CommandRouter& router, QWidget* parent = nullptr);

  COutLineView* OutLine() const { return m_OutLine; }
  CViewFrame* ViewFrame() const { return m_ViewFrame; }

 protected:
  // The tree's pane starts 150 pixels wide.
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool m_Placed = false;
  COutLineView* m_OutLine;
  CViewFrame* m_ViewFrame;
};
