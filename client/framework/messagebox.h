// Message boxes of the program's commands, through the platform's hook (the windows install Qt's).
#pragma once
#include <QString>

#include "zeltypes.h"

// Shows text with caption (empty: the program's name); returns the answer (IDOK, IDYES, ...).
int32_t AppMessageBox(const QString& text, DWORD type, const QString& caption = QString());
