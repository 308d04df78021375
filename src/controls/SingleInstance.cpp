#include "controls/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QWidget>

namespace orisonary {

namespace {

constexpr int kKnockTimeoutMs = 1000;

QString LockPath(const QString& folder) { return QDir(folder).filePath(".Orisonary.lock"); }

// Socket names are short (sun_path): the title and a hash of the folder.
QString ServerNameFor(const QString& folder, const QString& title) {
  QByteArray hash = QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(), QCryptographicHash::Sha1);
  return title + "-" + QString::fromLatin1(hash.toHex().left(16));
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& folder, const QString& title, QObject* parent)
    : QObject(parent), lock_(LockPath(folder)), server_name_(ServerNameFor(folder, title)) {
  // A lock is stale only when the copy holding it is gone, however old.
  lock_.setStaleLockTime(0);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      socket->close();
      socket->deleteLater();
      if (OnActivationRequest) OnActivationRequest();
    }
  });
}

TSingleInstance::~TSingleInstance() { Release(); }

void TSingleInstance::Release() {
  server_.close();
  if (lock_.isLocked()) lock_.unlock();
}

bool TSingleInstance::Acquire() {
  if (owner_) return true;
  if (!lock_.tryLock(0)) {
    if (lock_.error() == QLockFile::LockFailedError) {
      Knock();
      return false;
    }
    // The folder does not take the lock file (read-only, say): no copy can
    // hold the lock, so none is taken to be running.
  }
  owner_ = true;
  // A socket file left by a copy that died would keep listen() from working.
  QLocalServer::removeServer(server_name_);
  server_.listen(server_name_);
  return true;
}

void TSingleInstance::Knock() const {
  QLocalSocket socket;
  socket.connectToServer(server_name_);
  if (socket.waitForConnected(kKnockTimeoutMs)) socket.disconnectFromServer();
}

void BringForward(QWidget* window) {
  if (!window) return;
  window->show();
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->raise();
  window->activateWindow();
}

}  // namespace orisonary
