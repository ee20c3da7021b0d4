/*
 * Turns lists of command ids into shared router actions on a menu or tool bar, with separators
 * created on the spot.
 */
#include "ui/commandbars.h"

#include <QAction>
#include <QToolBar>

#include "framework/commandrouter.h"

void AddCommands(QWidget* bar, CommandRouter& router, std::initializer_list<int> ids) {
  for (int id : ids) {
    if (id != kSeparator) {
      bar->addAction(router.Action(id));
      continue;
    }
    // Each separator is a new action parented to the bar and so destroyed with it; ids 5, 0, 7
    // give action, separator, action.
    auto* separator = new QAction(bar);
    separator->setSeparator(true);
    bar->addAction(separator);
  }
}

QToolBar* MakeCommandBar(const QString& name, CommandRouter& router, std::initializer_list<int> ids,
                         QWidget* parent) {
  auto* bar = new QToolBar(name, parent);
  bar->setObjectName(name);
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  AddCommands(bar, router, ids);
  return bar;
}
