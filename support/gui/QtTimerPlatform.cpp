/*
 * Supplies the timer pool's clock and system timers under Qt. The clock is a QElapsedTimer started
 * when the platform is built, truncated to 32 bits so that it wraps. Each system timer owns a
 * precise, repeating QTimer whose timeout calls the given tick.
 */
#include "support/gui/QtTimerPlatform.h"

#include <QPointer>
#include <QTimer>

namespace quire::gui {
namespace {

class QtSystemTimer : public SystemTimer {
 public:
  QtSystemTimer(std::int32_t interval, std::function<void()> tick) : timer_(new QTimer) {
    timer_->setInterval(interval);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [tick = std::move(tick)] { tick(); });
    timer_->start();
  }
  ~QtSystemTimer() override {
    if (timer_) {
      timer_->stop();
      // Not deleted now: this may run inside the timer's own timeout.
      timer_->deleteLater();
    }
  }
  std::int32_t Interval() const override { return timer_ ? timer_->interval() : 0; }

 private:
  // QPointer turns null if the QTimer is deleted elsewhere; Interval and the destructor check for
  // that.
  QPointer<QTimer> timer_;
};

}  // namespace

QtTimerPlatform::QtTimerPlatform() {
  clock_.start();
}

std::uint32_t QtTimerPlatform::TickCount() {
  return static_cast<std::uint32_t>(clock_.elapsed());
}

std::unique_ptr<SystemTimer> QtTimerPlatform::StartTimer(std::int32_t interval,
                                                         std::function<void()> tick) {
  return std::make_unique<QtSystemTimer>(interval, std::move(tick));
}

}  // namespace quire::gui
