// QuitOnSignals: SIGTERM, SIGINT and SIGHUP end the reader as closing it
// does. The handler only writes to a socket; the event loop reads it and
// quits, and the normal shutdown removes the book's temporary folder. One
// object at a time, made after the application object.
#pragma once

#include <QSocketNotifier>
#include <memory>
#include <optional>

namespace quire {

class QuitOnSignals {
 public:
  QuitOnSignals();
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  // The exit status asked for by a signal, once one came. A signal that
  // comes while a box runs its own loop before the program's loop started
  // (the book's start message) ends only that box's loop, so the start
  // asks here before it goes on.
  std::optional<int> RequestedStatus() const { return requested_status_; }

 private:
  int sockets_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::optional<int> requested_status_;
};

}  // namespace quire
