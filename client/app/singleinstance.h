// Keeps a second copy of the program from running: a per-user lock, and a local socket through which a
// second start asks the first to raise its window.
#pragma once
#include <functional>

#include <QObject>
#include <QString>

class QLocalServer;

class CSingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Result { First, Raised, NoAnswer, CannotListen };

  CSingleInstance();
  ~CSingleInstance() override;

  // name: the lock's and the socket's name in folder (the user's own runtime folder). Raised: another
  // copy runs and raised its window; NoAnswer: another copy holds the lock but did not answer in time.
  Result Register(const QString& folder, const QString& name, int answerWaitMs = 5000);
  // What the first copy does when a second start asks.
  void SetRaise(std::function<void()> raise) { m_Raise = std::move(raise); }

 private:
  void OnConnection();

  int m_LockFd = -1;
  QLocalServer* m_Server = nullptr;
  std::function<void()> m_Raise;
};
