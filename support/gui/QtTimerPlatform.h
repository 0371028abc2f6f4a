// The timer pool's platform under Qt: a monotonic millisecond counter and
// QTimer system timers, delivered by the event loop of the thread that
// starts them (the user-interface thread).
#pragma once

#include <QElapsedTimer>

#include "support/TimerPool.h"

namespace quire::gui {

class QtTimerPlatform : public TimerPlatform {
 public:
  QtTimerPlatform();
  // The milliseconds since this platform was made, as a 32-bit count.
  std::uint32_t TickCount() override;
  // A repeating QTimer. Destroying the returned object stops the timer and
  // deletes it later, so a tick may destroy its own timer.
  std::unique_ptr<SystemTimer> StartTimer(std::int32_t interval,
                                          std::function<void()> tick) override;

 private:
  QElapsedTimer clock_;
};

}  // namespace quire::gui
