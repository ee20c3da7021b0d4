// Checks of a dialog's fields as they are read back, with the messages the program has always shown; a
// failing check shows its message, puts the focus on the field and selects its text.
#pragma once
#include <optional>

class QLineEdit;

// The field as an integer: "Please enter an integer." when it is not one.
std::optional<int> CheckInteger(QLineEdit* field);
// An integer from min to max: "Please enter an integer between %1 and %2." when out of range.
std::optional<int> CheckIntegerRange(QLineEdit* field, int min, int max);
// At most max characters: "Please enter no more than %1 characters."
bool CheckMaxChars(QLineEdit* field, int max);
