#pragma once
// DesktopOpener: hands web addresses, files and folders to the desktop's default handler by
// running an opener program ("xdg-open TARGET") and says whether that worked. It worked when the
// program could be started and exited with status 0: xdg-open exits non-zero when no program is
// associated with the target, which is how a missing browser or spreadsheet program shows.
//
// The program is started with posix_spawnp and an argument vector (never through a shell); its
// end is awaited on a thread of the opener's own, so the user-interface thread never waits for
// it, however long the handler runs.
//
// Thread safety: Open and the destructor belong to the thread that created the opener (the
// user-interface thread); the done callbacks run there too. Ownership: the destructor stops
// waiting for programs still running (they go on by themselves) and joins every thread.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QString;
class QUrl;

namespace marrowfin::app {

/// Opens an address or a file with the desktop's handler, as the window has it set up; when that
/// fails, failureText and the address or file are shown in a message.
using OpenExternally = std::function<void(const QUrl& url, const QString& failureText)>;

class DesktopOpener final : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(bool opened)>;

  /// An opener that runs command followed by the target (the first word is looked up on PATH).
  explicit DesktopOpener(std::vector<std::string> command = {"xdg-open"},
                         QObject* parent = nullptr);
  ~DesktopOpener() override;

  /// Starts the opener for target and returns at once; done (may be empty) follows on this
  /// object's thread: true once the opener exited with status 0, false when it could not be
  /// started, exited with another status or was ended by a signal.
  void Open(const std::string& target, Done done);

 private:
  struct Watch;
  void WaitForExit(int pid, const std::shared_ptr<Watch>& watch, Done done);
  void Report(Done done, bool opened);
  void JoinFinished();

  const std::vector<std::string> m_command;
  int m_cancel[2] = {-1, -1};  // a pipe: written once by the destructor to end every wait

  std::mutex m_watchesMutex;  // guards m_watches
  std::vector<std::shared_ptr<Watch>> m_watches;
};

}  // namespace marrowfin::app
