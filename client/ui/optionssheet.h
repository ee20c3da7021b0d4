// The Options property sheet: Subscriber, Connection, Retrieve and File Locations pages with OK and Cancel.
#pragma once
#include <array>

#include <QDialog>

class CAddressBook;
class CDeliverPage;
class CFileLocations;
class COptionsPage;
class CRetrievePage;
class CSubscriberPage;
class QTabWidget;

class COptionsSheet : public QDialog {
  Q_OBJECT

 public:
  COptionsSheet(const QString& caption, QWidget* parent = nullptr, int firstPage = 0);
  ~COptionsSheet() override;

  // A null book changes nothing.
  void SetAddressBook(CAddressBook* book);
  CAddressBook* GetAddressBook() const { return m_Book; }

  CSubscriberPage* Subscriber() const;
  CDeliverPage* Connection() const;
  CRetrievePage* Retrieve() const;
  CFileLocations* Files() const;
  QTabWidget* Tabs() const { return m_Tabs; }

  void accept() override;

 private:
  void PageChanged(int index);

  QTabWidget* m_Tabs;
  std::array<COptionsPage*, 4> m_Pages{};
  int m_Current = -1;
  CAddressBook* m_Book = nullptr;
};
