/*
 * Decides whether a command may run and hands it to the first target in the chain that takes it.
 * Route and the enabled state of the actions both rest on IsEnabled, so a trigger and its menu
 * item follow the same rule. The busy flag is checked before the chain and overrides it for the
 * ids in RefusedWhileBusy.
 */
#include "framework/commandrouter.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>

#include "framework/commandids.h"
#include "framework/commandtable.h"
#include "framework/commandtarget.h"

CommandRouter::CommandRouter(QObject* parent) : QObject(parent) {
  // This is the calling thread's dispatcher, null before the application object exists; without it
  // only SetBusy or a direct call refreshes the actions.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CommandRouter::UpdateAll);
}

CommandRouter::~CommandRouter() = default;

QAction* CommandRouter::Action(int id) {
  auto it = m_Actions.find(id);
  if (it != m_Actions.end()) return it->second;
  auto* action = new QAction(this);
  if (const CommandInfo* info = FindCommand(id)) {
    action->setText(QString::fromLatin1(info->text));
    action->setShortcuts(info->keys);
    action->setStatusTip(StatusPrompt(*info));
    // Without a tool tip the menu text serves, less its mnemonic mark: "P&rint Setup..." becomes
    // "Print Setup...".
    action->setToolTip(ToolTip(*info).isEmpty() ? action->text().remove(u'&') : ToolTip(*info));
  }
  action->setData(id);
  connect(action, &QAction::triggered, this, [this, id] { Route(id); });
  m_Actions.emplace(id, action);
  action->setEnabled(IsEnabled(id));
  return action;
}

bool CommandRouter::RefusedWhileBusy(int id) {
  switch (id) {
    case cmd::FileNew:
    case cmd::FileOpen:
    case cmd::FileSave:
    case cmd::Exit:
    case cmd::Options:
    case cmd::AddressBook:
    case cmd::NewPage:
    case cmd::Delete:
    case cmd::Cut:
    case cmd::Paste:
    case cmd::SendNow:
    case cmd::RetrieveNow:
    case cmd::MessageStatus:
    case cmd::Reply:
      return true;
    default:
      return false;
  }
}

bool CommandRouter::IsEnabled(int id) {
  if (IsBusy() && RefusedWhileBusy(id)) return false;
  if (!m_Chain) return false;
  for (CommandTarget* target : m_Chain()) {
    bool enabled = false;
    // The first target that knows the id settles it, even with a no; later ones are not asked.
    if (target && target->OnCmdMsg(id, &enabled)) return enabled;
  }
  return false;
}

bool CommandRouter::Route(int id) {
  // Asked again because the state may have changed since the last refresh.
  if (!IsEnabled(id)) return false;
  for (CommandTarget* target : m_Chain())
    if (target && target->OnCmdMsg(id, nullptr)) return true;
  return false;
}

void CommandRouter::UpdateAll() {
  for (auto& [id, action] : m_Actions) {
    const bool enabled = IsEnabled(id);
    if (action->isEnabled() != enabled) action->setEnabled(enabled);
  }
}

void CommandRouter::SetBusy(bool busy) {
  m_Busy = busy;
  UpdateAll();
}
