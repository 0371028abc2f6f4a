/*
 * Turns SIGTERM, SIGINT and SIGHUP into an event-loop exit: the handler writes the signal number
 * as one byte into a socket pair, and a notifier on the other end exits the application.
 */
#include "app/QuitOnSignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>

namespace quire {
namespace {

// The socket the signal handler writes to; set once, before any handler.
int g_signal_socket = -1;

extern "C" void WriteSignalNumber(int signal) {
  const char byte = static_cast<char>(signal);
  (void)!write(g_signal_socket, &byte, 1);  // async-signal-safe, and nothing else
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

QuitOnSignals::QuitOnSignals() {
  // On failure no handler is installed and notifier_ stays null, which the destructor checks.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return;
  g_signal_socket = sockets_[0];
  notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char byte = 0;
    (void)!read(sockets_[1], &byte, 1);
    // SIGTERM (15) gives 143, as a shell reports.
    requested_status_ = 128 + byte;
    QCoreApplication::exit(*requested_status_);
  });
  struct sigaction action {};
  action.sa_handler = WriteSignalNumber;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
  if (!notifier_) return;
  // Defaults return before the sockets close, so a late signal never writes to a closed
  // descriptor.
  for (const int signal : kSignals) std::signal(signal, SIG_DFL);
  notifier_.reset();
  close(sockets_[0]);
  close(sockets_[1]);
}

}  // namespace quire
