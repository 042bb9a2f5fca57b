// marrowfin-cli: packages a list file without the desktop program. See cli/cli_options.h.

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/collect_command.h"
#include "cli/package_command.h"
#include "cli/terminal_ui.h"
#include "net/cancel_token.h"
#include "text/atomic_file.h"

namespace {

// Wakes the signal thread when the program ends without having been interrupted.
constexpr int kWakeSignal = SIGUSR1;

}  // namespace

int main(int argc, char** argv) {
  using namespace marrowfin::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  PackageOptions options;
  CollectOptions collectOptions;
  const bool collecting = IsCollectCommand(args);
  std::string error;
  switch (collecting ? ParseCollectArgs(args, collectOptions, error)
                     : ParseCliArgs(args, options, error)) {
    case ParseStatus::kHelp:
      std::cout << (collecting ? CollectUsage() : CliUsage());
      return 0;
    case ParseStatus::kError:
      std::cerr << "marrowfin-cli: " << error << "\n\n"
                << (collecting ? CollectUsage() : CliUsage());
      return kExitUsage;
    case ParseStatus::kOk:
      break;
  }

  marrowfin::text::FailWritesPastTheFileSizeLimit();
  // Blocked before any thread starts, so that every thread inherits the mask and the signals
  // reach only the signal thread, which may then take locks a handler could not.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, kWakeSignal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::atomic<bool> interrupted{false};
  std::atomic<bool> finished{false};
  std::atomic<int> stopSignal{0};
  marrowfin::net::CancelToken interruptToken;
  std::thread signalThread([&] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) continue;
      if (finished) return;
      if (received == SIGINT || received == SIGTERM) {
        stopSignal = received;
        interrupted = true;
        interruptToken.Cancel();
        return;
      }
    }
  });

  TerminalUi ui(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1);
  const int status = collecting ? RunCollectCommand(collectOptions, ui, interrupted)
                                : RunPackageCommand(options, ui, interrupted, interruptToken);

  finished = true;
  pthread_kill(signalThread.native_handle(), kWakeSignal);
  signalThread.join();
  // Ctrl-C gives the shell's usual 130; a termination request 143.
  if (status == kExitInterrupted && stopSignal == SIGTERM) return 128 + SIGTERM;
  return status;
}
