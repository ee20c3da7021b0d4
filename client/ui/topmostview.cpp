/*
 * Joins the folder tree and the view frame in a splitter, with extra width going to the frame.
 */
#include "ui/topmostview.h"


#include "ui/outlineview.h"
#include "ui/viewframe.h"

CTopMostView::CTopMostView(StoreDocument& doc, CommandRouter& router, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      m_OutLine(new COutLineView(doc, this)),
      m_ViewFrame(new CViewFrame(doc, router, this)) {
  addWidget(m_OutLine);
  addWidget(m_ViewFrame);
  setChildrenCollapsible(false);
  setStretchFactor(1, 1);
  m_OutLine->SetViewFrame(m_ViewFrame);
}

void CTopMostView::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  // The first wide enough resize places the divider, once: 600 wide with a 5 pixel handle gives
  // 150 and 445.
  if (m_Placed || width() <= 150 + handleWidth()) return;
  m_Placed = true;
  setSizes({150, width() - 150 - handleWidth()});
}
