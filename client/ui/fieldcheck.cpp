/*
 * Validates line edits through one shared refusal, so after a failed check the user has been told
 * and the caller only has to stop.
 */
#include "ui/fieldcheck.h"

#include <QLineEdit>

#include "framework/messagebox.h"
#include "zelhooks.h"

namespace {

void Refuse(QLineEdit* field, const QString& text) {
  AppMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
}

}  // namespace

std::optional<int> CheckInteger(QLineEdit* field) {
  bool ok = false;
  // Blanks around the number are accepted; empty text and values outside int fail just as letters
  // do.
  const int value = field->text().trimmed().toInt(&ok);
  if (ok) return value;
  Refuse(field, QStringLiteral("Please enter an integer."));
  return std::nullopt;
}

std::optional<int> CheckIntegerRange(QLineEdit* field, int min, int max) {
  // A non-number has had its message by now, so the range message must not follow it.
  const std::optional<int> value = CheckInteger(field);
  if (!value) return std::nullopt;
  if (*value >= min && *value <= max) return value;
  Refuse(field, QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max));
  return std::nullopt;
}

bool CheckMaxChars(QLineEdit* field, int max) {
  if (field->text().size() <= max) return true;
  Refuse(field, QStringLiteral("Please enter no more than %1 characters.").arg(max));
  return false;
}
