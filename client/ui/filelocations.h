// Options page "File Locations": where the address book lives; leaving the page saves the book where it
// was and opens it from the new place, going back to the old one when the new file is no address book.
#pragma once
#include <functional>

#include "ui/optionspage.h"

class COptionsSheet;
class QLineEdit;
class QPushButton;

class CFileLocations : public COptionsPage {
  Q_OBJECT

 public:
  static constexpr int kMaxPath = 255;
  // The open-file chooser: the chosen path, empty on cancel.
  using Browser = std::function<QString(QWidget* parent, const QString& title, const QString& start,
                                        const QString& filter)>;

  explicit CFileLocations(COptionsSheet* sheet, QWidget* parent = nullptr);
  QString Title() const override { return QStringLiteral("File Locations"); }
  bool ReadBack() override;
  void SetBrowser(Browser browser) { m_Browser = std::move(browser); }
  const QString& OldBookPath() const { return m_OldBookPath; }

 protected:
  void Fill() override;
  void Initialise() override;

 private:
  void Browse();

  COptionsSheet* m_Sheet;
  QString m_BookPath;
  QString m_OldBookPath;
  QLineEdit* m_PathEdit;
  QPushButton* m_BrowseButton;
  Browser m_Browser;
};
