// Routes each command id along the command chain; one QAction per id, enabled by asking the chain.
#pragma once
#include <functional>
#include <map>
#include <vector>

#include <QObject>

class QAction;
class CommandTarget;

class CommandRouter : public QObject {
  Q_OBJECT

 public:
  // The targets a command is offered to, first to last; asked again for every command.
  using Chain = std::function<std::vector<CommandTarget*>()>;

  explicit CommandRouter(QObject* parent = nullptr);
  ~CommandRouter() override;

  void SetChain(Chain chain) { m_Chain = std::move(chain); }
  // The action of a command of the command table, made on first use; triggering it routes the command.
  QAction* Action(int id);
  // Offers the command along the chain; false when nobody handled it or it is disabled.
  bool Route(int id);
  // Whether the first target that handles id enables it; a command nobody handles is disabled.
  bool IsEnabled(int id);
  // Refreshes the enabled state of every action. Runs after each batch of events, and on SetBusy.
  void UpdateAll();

  // While busy (an engine command runs), the commands that change the store, its lists or the address
  // book, or start another engine command, are refused.
  void SetBusy(bool busy);
  bool IsBusy() const { return m_Busy; }
  static bool RefusedWhileBusy(int id);

 private:
  Chain m_Chain;
  std::map<int, QAction*> m_Actions;
  bool m_Busy = false;
};
