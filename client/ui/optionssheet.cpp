/*
 * Runs the option pages as tabs and lets the user leave a page only when its fields pass.
 * m_Current is the page being edited: a tab change or OK first calls its ReadBack, and a refusal
 * keeps the sheet there. A page is filled when it is shown, not when it is built. Since a page is
 * written on leaving it, Cancel drops only the edits on the current one.
 */
#include "ui/optionssheet.h"

#include <QDialogButtonBox>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/deliverpage.h"
#include "ui/filelocations.h"
#include "ui/retrievepage.h"
#include "ui/subscriberpage.h"

COptionsSheet::COptionsSheet(const QString& caption, QWidget* parent, int firstPage) : QDialog(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  m_Tabs = new QTabWidget(this);
  m_Tabs->setObjectName(QStringLiteral("pages"));
  // Every page's tab in sight: the sheet is as wide as its tabs.
  m_Tabs->setUsesScrollButtons(false);
  // The accessors below cast by these positions, so the order here and their indexes must change
  // together.
  m_Pages = {new CSubscriberPage, new CDeliverPage, new CRetrievePage, new CFileLocations(this)};
  for (COptionsPage* page : m_Pages) m_Tabs->addTab(page, page->Title());
  layout->addWidget(m_Tabs);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &COptionsSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &COptionsSheet::reject);
  layout->addWidget(buttons);

  // An index outside the pages, such as -1 or 4, opens the first page.
  const int first = firstPage >= 0 && firstPage < static_cast<int>(m_Pages.size()) ? firstPage : 0;
  {
    const QSignalBlocker block(m_Tabs);
    m_Tabs->setCurrentIndex(first);
  }
  m_Current = first;
  m_Pages[first]->Activate();
  // Connected last because the first page was activated by hand above.
  connect(m_Tabs, &QTabWidget::currentChanged, this, &COptionsSheet::PageChanged);
}

COptionsSheet::~COptionsSheet() = default;

void COptionsSheet::SetAddressBook(CAddressBook* book) {
  if (book) m_Book = book;
}

CSubscriberPage* COptionsSheet::Subscriber() const { return static_cast<CSubscriberPage*>(m_Pages[0]); }
CDeliverPage* COptionsSheet::Connection() const { return static_cast<CDeliverPage*>(m_Pages[1]); }
CRetrievePage* COptionsSheet::Retrieve() const { return static_cast<CRetrievePage*>(m_Pages[2]); }
CFileLocations* COptionsSheet::Files() const { return static_cast<CFileLocations*>(m_Pages[3]); }

void COptionsSheet::PageChanged(int index) {
  if (m_Current >= 0 && !m_Pages[m_Current]->ReadBack()) {
    // Going back is a tab change too. Without the blocker PageChanged would run again and read
    // back the refused page a second time.
    const QSignalBlocker block(m_Tabs);
    m_Tabs->setCurrentIndex(m_Current);
    return;
  }
  m_Current = index;
  m_Pages[index]->Activate();
}

void COptionsSheet::accept() {
  if (m_Current >= 0 && !m_Pages[m_Current]->ReadBack()) return;
  QDialog::accept();
}
