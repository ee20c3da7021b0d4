// The options sheet shown offscreen over the test's registry, with its pages' fields found by name.
#pragma once
#include <memory>

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "data/profile.h"
#include "ui/optionssheet.h"
#include "uitest.h"

// Shows a COptionsSheet and lets a test act on its fields by object name, then reads the entries
// its pages wrote through a separate RegistryProfile. Open has to run first, since the other sheet
// helpers dereference a pointer that is null until then.
class OptionsTest : public UiTest {
 protected:
  // The values double as tab indexes in GoTo, so their order must match the order of the tabs.
  enum Page { kSubscriber, kConnection, kRetrieve, kFiles };

  void TearDown() override {
    sheet.reset();
    UiTest::TearDown();
  }
  COptionsSheet& Open() {
    sheet = std::make_unique<COptionsSheet>(QStringLiteral("Tolvar 3.0"));
    sheet->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    return *sheet;
  }
  template <class W = QLineEdit>
  W* Field(const char* name) const {
    W* w = sheet->findChild<W*>(QString::fromLatin1(name));
    // ASSERT_NE cannot be used in a function that returns a value, so a missing field is reported
    // and null still goes back.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void SetText(const char* name, const QString& text) const { Field(name)->setText(text); }
  QString Text(const char* name) const { return Field(name)->text(); }
  // The user picks the page's tab; returns the page the sheet shows afterwards.
  int GoTo(Page page) const {
    sheet->Tabs()->setCurrentIndex(page);
    return sheet->Tabs()->currentIndex();
  }
  std::optional<int32_t> Int(const QString& section, const QString& entry) {
    const int32_t absent = -12345;
    const int32_t v = registry.GetInt(section, entry, absent);
    return v == absent ? std::nullopt : std::optional<int32_t>(v);
  }
  std::optional<QString> String(const QString& section, const QString& entry) {
    // Only this marker counts as absent, so an entry that reads back empty gives an optional
    // holding an empty string.
    const QString v = registry.GetString(section, entry, QStringLiteral("\x01absent"));
    return v == QStringLiteral("\x01absent") ? std::nullopt : std::optional<QString>(v);
  }
  RegistryProfile registry;
  std::unique_ptr<COptionsSheet> sheet;
};
