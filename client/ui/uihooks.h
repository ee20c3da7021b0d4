// Installs the window system's side of the platform hooks: Qt message boxes, event pumping, beeps, the
// telephony line's configuration dialog and the window table.
#pragma once
#include "zelhooks.h"

class QWidget;

void InstallUiHooks();
// The main window's handle in the window table (0 before it is set); what owns the engine's own windows.
void SetMainWindow(QWidget* window);
HWND MainWindowHandle();
