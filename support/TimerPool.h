// The timer pool: any number of logical timers ("triggers") served by one
// system timer. Clients refer to triggers by small integer handles; the pool
// runs its one system timer at the shortest interval among its enabled
// triggers and, at each tick, fires every trigger that is due.
//
// The millisecond counter and the system timer come from a TimerPlatform, so
// that tests drive the pool with a manual clock and a fake timer. Everything
// runs on the user-interface thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/ErrorBox.h"

namespace quire {

class TimerPool;

// A running system timer. Destroying it stops it; that must be safe from
// inside its own tick callback.
class SystemTimer {
 public:
  virtual ~SystemTimer() = default;
  virtual std::int32_t Interval() const = 0;
};

// The platform side of the pool.
class TimerPlatform {
 public:
  virtual ~TimerPlatform() = default;
  // Milliseconds since some fixed moment, as a 32-bit count that wraps.
  virtual std::uint32_t TickCount() = 0;
  // Starts a repeating timer that calls `tick` every `interval` milliseconds
  // on the user-interface thread until the returned object is destroyed.
  virtual std::unique_ptr<SystemTimer> StartTimer(std::int32_t interval,
                                                  std::function<void()> tick) = 0;
};

// The process-wide platform used by pools that are not given one (the GIF
// images' shared pool). The default reads a steady clock and starts timers
// that never tick, since the core has no message loop; the GUI installs its
// own at start-up. `platform` must outlive every pool that uses it; nullptr
// restores the default.
void SetDefaultTimerPlatform(TimerPlatform* platform);
TimerPlatform& DefaultTimerPlatform();

// A trigger's event and the pool's OnAllTriggers: the pool, the trigger's
// handle, milliseconds since the last firing (or since creation) and
// milliseconds since creation. OnAllTriggers receives -1, 0, 0.
using TimerEvent = std::function<void(TimerPool& pool, int handle, std::int32_t sinceLast,
                                      std::int32_t sinceStart)>;

// One logical timer. Owned by its pool; obtained through TriggerByHandle.
class TimerTrigger {
 public:
  static constexpr std::int32_t kMinimumInterval = 55;

  int Handle() const { return handle_; }
  bool Enabled() const { return enabled_; }
  std::int32_t Interval() const { return interval_; }
  // -1 = for ever; n > 0 = firings left.
  std::int32_t RepeatCount() const { return repeat_count_; }
  std::uint32_t LastFireTick() const { return last_fire_tick_; }
  std::uint32_t StartTick() const { return start_tick_; }

  // Stores the state. Does not re-plan the pool's system timer.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Values below 55 become 55. Does not re-plan (see
  // TimerPool::SetTriggerInterval for the form that does).
  void SetInterval(std::int32_t interval);
  // A value equal to the current one changes nothing; 0 disables the trigger
  // and stores -1; any other value is stored.
  void SetRepeatCount(std::int32_t count);

 private:
  friend class TimerPool;
  TimerTrigger(int handle, std::uint32_t now, std::uint64_t serial)
      : handle_(handle), last_fire_tick_(now), start_tick_(now), serial_(serial) {}

  int handle_;
  bool enabled_ = true;
  std::int32_t interval_ = kMinimumInterval;
  std::int32_t repeat_count_ = -1;
  std::uint32_t last_fire_tick_;
  std::uint32_t start_tick_;
  TimerEvent event_;
  std::uint64_t serial_;  // identifies the trigger across a tick, unlike handles
};

class TimerPool {
 public:
  // A trigger fires at the first tick that comes within this many
  // milliseconds of its due time.
  static constexpr std::int32_t kSlack = 23;

  // `platform` must outlive the pool. `errors` shows errors raised by trigger
  // events (the process-wide error box when empty).
  explicit TimerPool(TimerPlatform& platform = DefaultTimerPlatform(), ErrorBox errors = {});
  ~TimerPool();
  TimerPool(const TimerPool&) = delete;
  TimerPool& operator=(const TimerPool&) = delete;

  // The enabled state that newly added triggers receive (default true).
  bool NewTriggersEnabled = true;
  // Called after every tick with handle -1 and both times 0.
  TimerEvent OnAllTriggers;

  // Adds a trigger with interval max(interval, 55), the given repeat count
  // (-1 for ever) and event; its enabled state is NewTriggersEnabled. Re-plans the
  // system timer. Returns its handle.
  int AddTrigger(std::int32_t interval, std::int32_t repeatCount, TimerEvent event);
  int AddTrigger(std::int32_t interval, TimerEvent event) {
    return AddTrigger(interval, -1, std::move(event));
  }
  // Re-plans the system timer (still counting the trigger), then frees the
  // trigger. Throws QuireError "Invalid trigger handle %d" for a negative
  // or unknown handle; nothing changes then.
  void RemoveTrigger(int handle);
  // Sets the trigger's interval to max(interval, 55) and re-plans. Throws
  // like RemoveTrigger.
  void SetTriggerInterval(int handle, std::int32_t interval);
  // Throws like RemoveTrigger. The reference lives until the trigger is
  // removed or the pool destroyed.
  TimerTrigger& TriggerByHandle(int handle);

  int TriggerCount() const { return static_cast<int>(triggers_.size()); }
  int EnabledTriggerCount() const;
  // The smallest integer from 0 upwards that no trigger carries.
  int NewHandle() const;

  // One system tick: reads the tick counter once and fires, in creation
  // order, every enabled trigger whose interval, less the slack, has passed
  // since its last firing; then calls OnAllTriggers. Errors raised by events
  // are shown and the pass goes on. Events may add or remove triggers and
  // even destroy the pool: triggers added during the pass wait for the next
  // tick, removed ones are skipped.
  void Tick();

  // The system timer's interval, or 0 while the pool has none.
  std::int32_t SystemTimerInterval() const { return timer_ ? timer_->Interval() : 0; }

 private:
  void Replan();
  void Fire(TimerTrigger& trigger, std::uint32_t now);
  std::vector<std::unique_ptr<TimerTrigger>>::iterator Find(int handle);

  TimerPlatform& platform_;
  ErrorBox errors_;
  std::vector<std::unique_ptr<TimerTrigger>> triggers_;
  std::unique_ptr<SystemTimer> timer_;
  std::uint64_t next_serial_ = 0;
  // Cleared by the destructor, so that a tick whose event destroyed the pool
  // stops touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quire
