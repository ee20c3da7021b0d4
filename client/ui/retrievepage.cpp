/*
 * Edits the retrieval settings kept in the profile, of which only the hours can be changed here.
 * The hours have two ways in: typed text is checked and stored by ReadBack, while the scroll bar
 * stores through WriteHours at once. Fill reloads the members and controls from the profile, so it
 * also discards typed text that has not been stored.
 */
#include "ui/retrievepage.h"

#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "data/profile.h"
#include "engine/enginesettings.h"
#include "ui/fieldcheck.h"

namespace s = engine_settings;

CRetrievePage::CRetrievePage(QWidget* parent) : COptionsPage(parent) {
  auto* limits = new QGroupBox(QStringLiteral("Limit retrievals to"), this);
  auto* limitsLayout = new QVBoxLayout(limits);
  auto box = [limits, limitsLayout](const QString& text, const char* name) {
    auto* b = new QCheckBox(text, limits);
    b->setObjectName(QString::fromLatin1(name));
    // Disabled, and hidden with their group below; the boxes only mirror the stored values.
    b->setEnabled(false);
    limitsLayout->addWidget(b);
    return b;
  };
  m_NewBox = box(QStringLiteral("New messages"), "New");
  m_FiledBox = box(QStringLiteral("Filed messages"), "Filed");
  m_HeldBox = box(QStringLiteral("Held messages"), "Held");
  limits->hide();

  auto* hoursRow = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Retrieve messages for past"), this);
  m_HoursEdit = new QLineEdit(this);
  m_HoursEdit->setObjectName(QStringLiteral("Hours"));
  label->setBuddy(m_HoursEdit);
  m_Bar = new QScrollBar(Qt::Vertical, this);
  m_Bar->setObjectName(QStringLiteral("HoursBar"));
  m_HoursEdit->setMaximumWidth(m_HoursEdit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  m_Bar->setFixedHeight(m_HoursEdit->sizeHint().height());
  hoursRow->addWidget(label);
  hoursRow->addWidget(m_HoursEdit);
  hoursRow->addWidget(m_Bar);
  hoursRow->addWidget(new QLabel(QStringLiteral("hours."), this));
  hoursRow->addStretch();
  connect(m_Bar, &QScrollBar::actionTriggered, this, &CRetrievePage::Scrolled);
  connect(m_Bar, &QScrollBar::sliderReleased, this, &CRetrievePage::ThumbReleased);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(limits);
  layout->addLayout(hoursRow);
  layout->addStretch();
}

// Each member is its own default, so a key missing from the profile leaves the current value: at
// first 1 for the three kinds and 24 hours.
void CRetrievePage::Fill() {
  Profile& p = AppProfile();
  m_New = p.GetInt(s::kRetrieval, s::kNew, m_New);
  m_Filed = p.GetInt(s::kRetrieval, s::kFiled, m_Filed);
  m_Held = p.GetInt(s::kRetrieval, s::kHeld, m_Held);
  m_Hours = p.GetInt(s::kRetrieval, s::kHours, m_Hours);
  m_NewBox->setChecked(m_New != 0);
  m_FiledBox->setChecked(m_Filed != 0);
  m_HeldBox->setChecked(m_Held != 0);
  m_HoursEdit->setText(QString::number(m_Hours));
}

void CRetrievePage::Initialise() {
  // The range comes first because the bar clamps a position to the range it has at that moment.
  m_Bar->setRange(kMinHours, kMaxHours);
  m_Bar->setSliderPosition(m_Hours);
}

bool CRetrievePage::ReadBack() {
  const std::optional<int> hours = CheckIntegerRange(m_HoursEdit, kMinHours, kMaxHours);
  // Outside 1 to 99 nothing is written and the stored settings stay as they are.
  if (!hours) return false;
  // The hidden boxes cannot change: their values go back as they were read.
  m_Hours = *hours;
  Profile& p = AppProfile();
  p.WriteInt(s::kRetrieval, s::kNew, m_New);
  p.WriteInt(s::kRetrieval, s::kFiled, m_Filed);
  p.WriteInt(s::kRetrieval, s::kHeld, m_Held);
  p.WriteInt(s::kRetrieval, s::kHours, m_Hours);
  return true;
}

// The bar counts up towards its top arrow: a step up adds an hour, a step down takes one away.
void CRetrievePage::Scrolled(int action) {
  // Qt sends actionTriggered after moving the slider position but before changing the value, so
  // value() is still the old hour. From 24, the up arrow has set the position to 23; WriteHours
  // puts it at 25, and Qt then takes 25 as the value.
  const int p = m_Bar->value();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub:
      // Page steps also move by one hour, and at 99 the bar stays at 99.
      WriteHours(std::min(p + 1, kMaxHours));
      break;
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd:
      WriteHours(std::max(p - 1, kMinHours));
      break;
    case QAbstractSlider::SliderMove:  // the thumb follows the mouse; its release decides
      // Shows the stored hours again; the dragged position is not written until ThumbReleased.
      Fill();
      break;
    default:
      // Jumps to either end of the range, as by Home or End, are undone by putting the old value
      // back before Qt takes over the position.
      m_Bar->setSliderPosition(p);
      Fill();
  }
}

void CRetrievePage::ThumbReleased() { WriteHours(m_Bar->sliderPosition()); }

// The profile must be written before Fill, which reads the hours back from it into the edit field.
void CRetrievePage::WriteHours(int hours) {
  m_Bar->setSliderPosition(hours);
  AppProfile().WriteInt(s::kRetrieval, s::kHours, hours);
  Fill();
}
