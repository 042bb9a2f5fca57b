#pragma once
// SingleInstance: one desktop program per program folder. Two programs on one folder would write
// the same settings, list and spreadsheet files; the second start therefore hands over to the
// first, which brings its window forward.
//
// The first program holds a lock file in the program folder and listens on a local socket whose
// name is derived from the folder's canonical path (and the user), so programs of different
// folders never meet. A later start finds the lock taken, connects and asks the first to show
// itself. A lock left by a program that crashed is taken over (QLockFile recognises it as stale).
//
// Thread safety: user-interface thread only. Ownership: the lock and the server are released
// when the object goes away.

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

class QLocalServer;
class QLockFile;

namespace marrowfin::app {

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    kFirst,        ///< this program holds the folder; later starts raise it
    kHandedOver,   ///< another program holds the folder and was asked to show its window
    kUnreachable,  ///< another program holds the folder but did not answer
  };

  explicit SingleInstance(const std::filesystem::path& programFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  /// Takes the folder, or hands over to the program that has it; what this program is.
  Role Claim();
  /// The name of the local socket of the folder.
  QString serverName() const { return m_serverName; }

 signals:
  /// A later start asked this program to show its window.
  void showRequested();

 private:
  void OnConnection();

  QString m_serverName;
  std::unique_ptr<QLockFile> m_lock;
  QLocalServer* m_server = nullptr;
};

}  // namespace marrowfin::app
