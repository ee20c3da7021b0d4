/*
 * Edits the address book's path and moves the open book to it. Fill reads the path from the
 * profile and Initialise keeps it as the one to save to and fall back on. ReadBack does the switch
 * in a fixed order: save to the old path, write the new path to the profile, then open through
 * that profile entry. Browse goes through ReadBack before it shows the chooser.
 */
#include "ui/filelocations.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/addressbook.h"
#include "data/profile.h"
#include "framework/messagebox.h"
#include "ui/fieldcheck.h"
#include "ui/optionssheet.h"
#include "zelhooks.h"

namespace {

const QString kDefaultBookPath = QStringLiteral("Address Book");

QString OpenFileDialog(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
  QFileDialog dialog(parent, title, start, filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QString());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

CFileLocations::CFileLocations(COptionsSheet* sheet, QWidget* parent)
    : COptionsPage(parent), m_Sheet(sheet), m_Browser(OpenFileDialog) {
  auto* label = new QLabel(QStringLiteral("Location of the Address Book:"), this);
  m_PathEdit = new QLineEdit(this);
  m_PathEdit->setObjectName(QStringLiteral("BookPath"));
  label->setBuddy(m_PathEdit);
  m_BrowseButton = new QPushButton(QStringLiteral("Browse"), this);
  m_BrowseButton->setObjectName(QStringLiteral("Browse"));
  // Push buttons in a dialog are auto-default, so without this Enter in the path edit could press
  // Browse.
  m_BrowseButton->setAutoDefault(false);
  connect(m_BrowseButton, &QPushButton::clicked, this, &CFileLocations::Browse);
  auto* row = new QHBoxLayout;
  row->addWidget(m_PathEdit);
  row->addWidget(m_BrowseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(row);
  layout->addStretch();
}

void CFileLocations::Fill() {
  m_BookPath = AppProfile().GetString(kSectionAddressBook, kEntryFileName, kDefaultBookPath);
  m_PathEdit->setText(m_BookPath);
}

// Copies what Fill read, so Fill has to run first; afterwards only a successful Open in ReadBack
// changes the old path.
void CFileLocations::Initialise() { m_OldBookPath = m_BookPath; }

bool CFileLocations::ReadBack() {
  if (!CheckMaxChars(m_PathEdit, kMaxPath)) return false;
  m_BookPath = m_PathEdit->text();
  Profile& p = AppProfile();
  CAddressBook* book = m_Sheet->GetAddressBook();
  // With no book there is nothing to save or open, and the result is that of the profile write.
  if (!book) return p.WriteString(kSectionAddressBook, kEntryFileName, m_BookPath);
  // A book whose entries failed to load has nothing to save; any other failed save keeps the user here, so
  // that nothing unsaved is dropped by opening the book again.
  if (book->GetEntries() && !book->Save(m_OldBookPath)) {
    AppMessageBox(book->GetLastError(), MB_OK | MB_ICONEXCLAMATION, book->GetLastErrorCaption());
    m_PathEdit->setFocus(Qt::OtherFocusReason);
    return false;
  }
  // Open is given the section and entry instead of a path, so the new path must be in the profile
  // before the call.
  p.WriteString(kSectionAddressBook, kEntryFileName, m_BookPath);
  if (book->Open(kSectionAddressBook, kEntryFileName)) {
    m_OldBookPath = m_BookPath;
    return true;
  }
  AppMessageBox(book->GetLastError(), MB_OK | MB_ICONEXCLAMATION, book->GetLastErrorCaption());
  AppMessageBox(QStringLiteral("This file is not a valid Tolvar 3 Address Book!\n"), MB_OK,
                QStringLiteral("Error"));
  // Puts the old path back and reopens from it. The page still reports success, so the user can
  // leave it after the messages.
  p.WriteString(kSectionAddressBook, kEntryFileName, m_OldBookPath);
  if (!book->Open(kSectionAddressBook, kEntryFileName))
    AppMessageBox(book->GetLastError(), MB_OK | MB_ICONEXCLAMATION, book->GetLastErrorCaption());
  return true;
}

void CFileLocations::Browse() {
  if (!ReadBack()) return;
  const QString chosen = m_Browser(this, QStringLiteral("Address Book"), m_PathEdit->text().left(kMaxPath),
                                   QStringLiteral("Address Books (*)"));
  // The choice only goes into the edit; the book moves at the next ReadBack.
  if (!chosen.isEmpty()) m_PathEdit->setText(chosen);
}
