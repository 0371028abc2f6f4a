#include "support/TimerPool.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "support/Status.h"

namespace quire {
namespace {

// Differences of the 32-bit tick counter, taken modulo 2^32 and read as
// signed, so that the counter's wrap-around does not disturb them.
std::int32_t TicksBetween(std::uint32_t earlier, std::uint32_t later) {
  return static_cast<std::int32_t>(later - earlier);
}

class InertTimer : public SystemTimer {
 public:
  explicit InertTimer(std::int32_t interval) : interval_(interval) {}
  std::int32_t Interval() const override { return interval_; }

 private:
  std::int32_t interval_;
};

// Without a message loop there is nothing to deliver ticks, so the default
// platform's timers are inert.
class SteadyClockPlatform : public TimerPlatform {
 public:
  std::uint32_t TickCount() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
  std::unique_ptr<SystemTimer> StartTimer(std::int32_t interval, std::function<void()>) override {
    return std::make_unique<InertTimer>(interval);
  }
};

TimerPlatform*& InstalledPlatform() {
  static TimerPlatform* platform = nullptr;
  return platform;
}

[[noreturn]] void ThrowInvalidHandle(int handle) {
  throw QuireError("Invalid trigger handle " + std::to_string(handle));
}

}  // namespace

void SetDefaultTimerPlatform(TimerPlatform* platform) {
  InstalledPlatform() = platform;
}

TimerPlatform& DefaultTimerPlatform() {
  static SteadyClockPlatform fallback;
  TimerPlatform* installed = InstalledPlatform();
  return installed ? *installed : fallback;
}

void TimerTrigger::SetInterval(std::int32_t interval) {
  interval_ = std::max(interval, kMinimumInterval);
}

void TimerTrigger::SetRepeatCount(std::int32_t count) {
  if (count == repeat_count_) return;
  if (count == 0) {
    enabled_ = false;
    repeat_count_ = -1;
  } else {
    repeat_count_ = count;
  }
}

TimerPool::TimerPool(TimerPlatform& platform, ErrorBox errors)
    : platform_(platform), errors_(std::move(errors)) {}

TimerPool::~TimerPool() {
  *alive_ = false;
  // Triggers go without re-planning: the pool itself is going.
  timer_.reset();
  triggers_.clear();
}

int TimerPool::AddTrigger(std::int32_t interval, std::int32_t repeatCount, TimerEvent event) {
  // The handle is chosen before the trigger joins the pool.
  const int handle = NewHandle();
  auto trigger = std::unique_ptr<TimerTrigger>(
      new TimerTrigger(handle, platform_.TickCount(), next_serial_++));
  trigger->SetEnabled(NewTriggersEnabled);
  trigger->SetInterval(interval);
  trigger->SetRepeatCount(repeatCount);
  trigger->event_ = std::move(event);
  triggers_.push_back(std::move(trigger));
  Replan();
  return handle;
}

std::vector<std::unique_ptr<TimerTrigger>>::iterator TimerPool::Find(int handle) {
  if (handle < 0) return triggers_.end();
  return std::find_if(triggers_.begin(), triggers_.end(),
                      [handle](const auto& trigger) { return trigger->handle_ == handle; });
}

void TimerPool::RemoveTrigger(int handle) {
  auto found = Find(handle);
  if (found == triggers_.end()) ThrowInvalidHandle(handle);
  // The departing trigger still counts in this re-planning, enabled or not
  // as it was: removing the last enabled trigger leaves the system timer
  // running until the next re-planning.
  Replan();
  triggers_.erase(found);
}

void TimerPool::SetTriggerInterval(int handle, std::int32_t interval) {
  TriggerByHandle(handle).SetInterval(interval);
  Replan();
}

TimerTrigger& TimerPool::TriggerByHandle(int handle) {
  auto found = Find(handle);
  if (found == triggers_.end()) ThrowInvalidHandle(handle);
  return **found;
}

int TimerPool::EnabledTriggerCount() const {
  return static_cast<int>(std::count_if(triggers_.begin(), triggers_.end(),
                                        [](const auto& trigger) { return trigger->enabled_; }));
}

int TimerPool::NewHandle() const {
  // Handles are few and small; a scan per candidate keeps them dense.
  int candidate = 0;
  for (;;) {
    const bool taken = std::any_of(triggers_.begin(), triggers_.end(),
                                   [candidate](const auto& t) { return t->handle_ == candidate; });
    if (!taken) return candidate;
    ++candidate;
  }
}

void TimerPool::Replan() {
  std::int32_t shortest = 0;
  for (const auto& trigger : triggers_) {
    if (!trigger->enabled_) continue;
    if (shortest == 0 || trigger->interval_ < shortest) shortest = trigger->interval_;
  }
  if (shortest == 0) {
    timer_.reset();
    return;
  }
  shortest = std::max(shortest, TimerTrigger::kMinimumInterval);
  if (timer_ && timer_->Interval() == shortest) return;
  timer_.reset();
  timer_ = platform_.StartTimer(shortest, [this] { Tick(); });
}

void TimerPool::Tick() {
  const std::uint32_t now = platform_.TickCount();
  const std::shared_ptr<bool> alive = alive_;
  // Events may add and remove triggers; walk a snapshot and look each
  // trigger up again before firing it.
  std::vector<std::uint64_t> serials;
  serials.reserve(triggers_.size());
  for (const auto& trigger : triggers_) serials.push_back(trigger->serial_);
  for (const std::uint64_t serial : serials) {
    auto found = std::find_if(triggers_.begin(), triggers_.end(),
                              [serial](const auto& trigger) { return trigger->serial_ == serial; });
    if (found == triggers_.end()) continue;
    TimerTrigger& trigger = **found;
    if (!trigger.enabled_) continue;
    if (TicksBetween(trigger.last_fire_tick_, now) >= trigger.interval_ - kSlack) {
      Fire(trigger, now);
      if (!*alive) return;
    }
  }
  if (OnAllTriggers) {
    // Copied: the handler may replace itself.
    const TimerEvent handler = OnAllTriggers;
    const ErrorBox errors = errors_;
    RunShowingErrors([&] { handler(*this, -1, 0, 0); }, errors);
  }
}

void TimerPool::Fire(TimerTrigger& trigger, std::uint32_t now) {
  const std::uint64_t serial = trigger.serial_;
  if (trigger.event_) {
    const TimerEvent event = trigger.event_;
    const int handle = trigger.handle_;
    const std::int32_t sinceLast = TicksBetween(trigger.last_fire_tick_, now);
    const std::int32_t sinceStart = TicksBetween(trigger.start_tick_, now);
    const std::shared_ptr<bool> alive = alive_;
    const ErrorBox errors = errors_;  // the event may destroy the pool
    RunShowingErrors([&] { event(*this, handle, sinceLast, sinceStart); }, errors);
    if (!*alive) return;
    // The event may have removed its own trigger.
    auto found = std::find_if(triggers_.begin(), triggers_.end(),
                              [serial](const auto& t) { return t->serial_ == serial; });
    if (found == triggers_.end()) return;
  }
  trigger.last_fire_tick_ = now;
  if (trigger.repeat_count_ > 0) {
    --trigger.repeat_count_;
    if (trigger.repeat_count_ == 0) {
      trigger.enabled_ = false;
      trigger.repeat_count_ = -1;
    }
  }
}

}  // namespace quire
