/*
 * Keeps one running program per program folder and user. The constructor works out a socket name
 * from the user id and the folder's path, and a lock file path inside the folder; Claim then
 * settles the role. The program that gets the lock listens on that socket and emits showRequested
 * for each "show" request it reads. A later start connects, writes the request and returns.
 */
#include "app/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace marrowfin::app {
namespace {

// Bounds each blocking step of a later start, the connect and the write, so a first program that
// does not answer gives kUnreachable.
constexpr int kAnswerWaitMs = 2000;
const QByteArray kShowRequest = QByteArrayLiteral("show\n");

// Falls back to the path as given when weakly_canonical fails, so a name is still derived.
QString FolderText(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
  return QString::fromStdString((error ? folder : canonical).string());
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& programFolder, QObject* parent)
    : QObject(parent) {
  const QString folder = FolderText(programFolder);
  // The first 16 hex digits of the SHA-1 of the folder text; with the user id beside them, each
  // user of a folder gets a socket of their own.
  const QByteArray key =
      QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  m_serverName = QStringLiteral("marrowfin-%1-%2").arg(getuid()).arg(QString::fromLatin1(key));
  m_lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral(".marrowfin.lock")));
  m_lock->setStaleLockTime(0);  // only a lock whose program is gone is stale
}

SingleInstance::~SingleInstance() {
  if (m_server != nullptr) m_server->close();
  if (m_lock->isLocked()) m_lock->unlock();
}

SingleInstance::Role SingleInstance::Claim() {
  if (m_lock->tryLock(0)) {
    // The lock is ours, so a socket of this name is left over from a program that crashed.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    m_server->listen(m_serverName);
    return Role::kFirst;
  }
  QLocalSocket socket;
  socket.connectToServer(m_serverName);
  if (!socket.waitForConnected(kAnswerWaitMs)) return Role::kUnreachable;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(kAnswerWaitMs)) return Role::kUnreachable;
  socket.disconnectFromServer();
  return Role::kHandedOver;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    // Each accepted socket deletes itself once the other side disconnects.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Matched as "show" without its newline, anywhere in the bytes read, so surrounding bytes do
      // not matter.
      if (socket->readAll().contains(kShowRequest.trimmed())) emit showRequested();
    });
  }
}

}  // namespace marrowfin::app
