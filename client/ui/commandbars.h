// Menus and tool bars filled from lists of command ids, where kSeparator stands for a separator.
#pragma once
#include <initializer_list>

class CommandRouter;
class QString;
class QToolBar;
class QWidget;

constexpr int kSeparator = 0;

// Appends the commands' actions to a menu or a tool bar.
void AddCommands(QWidget* bar, CommandRouter& router, std::initializer_list<int> ids);
// A fixed tool bar of text buttons, named name, without a context menu, holding the commands.
QToolBar* MakeCommandBar(const QString& name, CommandRouter& router, std::initializer_list<int> ids,
                         QWidget* parent);
