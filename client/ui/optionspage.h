// One page of the options sheet: filled from the profile each time it is shown, read back (checked and
// written to the profile) when the user leaves it or presses OK.
#pragma once
#include <QWidget>

class COptionsPage : public QWidget {
  Q_OBJECT

 public:
  // The tab's text.
  virtual QString Title() const = 0;
  // Reads the members from the profile (their current values as defaults) and shows them; the first call
  // also sets the page up.
  void Activate();
  // Checks the fields and writes them to the profile; false (the message shown) keeps the user on the page.
  virtual bool ReadBack() = 0;
  // Whether the page has ever been shown: only those are read back.
  bool WasShown() const { return m_Shown; }

 protected:
  explicit COptionsPage(QWidget* parent = nullptr) : QWidget(parent) {}
  virtual void Fill() = 0;
  // After the first Fill.
  virtual void Initialise() {}

 private:
  bool m_Shown = false;
};
