/*
 * Decides which process is first by an exclusive lock on a file, and uses a local socket beside it
 * only to carry messages. A later process finds the lock taken, sends "raise" and waits for
 * "raised"; the first answers from its event loop, in OnConnection, after running the m_Raise
 * callback. Since the lock alone decides, a leftover socket file is never mistaken for a running
 * copy.
 */
#include "app/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QByteArray kRaise = "raise\n";
const QByteArray kRaised = "raised\n";
}  // namespace

CSingleInstance::CSingleInstance() = default;

CSingleInstance::~CSingleInstance() {
  delete m_Server;  // removes the socket file while the lock is still held
  if (m_LockFd >= 0) close(m_LockFd);
}

CSingleInstance::Result CSingleInstance::Register(const QString& folder, const QString& name, int answerWaitMs) {
  const QString socketPath = folder + u'/' + name;
  const QByteArray lockPath = QFile::encodeName(socketPath + QStringLiteral(".lock"));
  m_LockFd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_LockFd < 0) return Result::CannotListen;
  // LOCK_NB fails at once instead of waiting. The kernel drops the lock when the holder's process
  // ends, even by a crash, so no stale lock needs detecting.
  if (flock(m_LockFd, LOCK_EX | LOCK_NB) != 0) {
    close(m_LockFd);
    m_LockFd = -1;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(answerWaitMs)) return Result::NoAnswer;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(answerWaitMs)) return Result::NoAnswer;
    // The reply may arrive in pieces, so this waits for all 7 bytes; each wait gets the full
    // answerWaitMs again.
    while (socket.bytesAvailable() < kRaised.size())
      if (!socket.waitForReadyRead(answerWaitMs)) return Result::NoAnswer;
    return socket.readAll() == kRaised ? Result::Raised : Result::NoAnswer;
  }
  // The lock is ours: a socket file left there belongs to a copy that ended.
  QLocalServer::removeServer(socketPath);
  m_Server = new QLocalServer;
  m_Server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_Server->listen(socketPath)) return Result::CannotListen;
  connect(m_Server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
  return Result::First;
}

void CSingleInstance::OnConnection() {
  while (QLocalSocket* socket = m_Server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Fewer than the 6 bytes of "raise\n" stay buffered until the next readyRead.
      if (socket->bytesAvailable() < kRaise.size()) return;
      if (socket->read(kRaise.size()) != kRaise) {
        socket->abort();
        return;
      }
      if (m_Raise) m_Raise();
      socket->write(kRaised);
      socket->flush();
    });
  }
}
