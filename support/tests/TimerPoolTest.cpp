/*
 * Tests TimerPool, which serves many triggers, each with its own interval, from one system timer
 * running at the shortest enabled interval. ManualTimerPlatform stands in for the clock and the
 * system timer, so Advance replays ticks at exact millisecond times. The fixture records each
 * firing with its handle, time and the two ages the pool reports. The tests pin down handle reuse,
 * the 55 ms floor, the 23 ms slack, repeat counts, when the pool re-plans its system timer, error
 * reporting, and changes made from inside events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Status.h"
#include "support/TimerPool.h"

namespace quire {
namespace {

// A manual clock and a fake system timer: Advance moves the clock and
// delivers the running timer's ticks at their due times, so no test sleeps.
class ManualTimerPlatform : public TimerPlatform {
 public:
  // One started system timer. It stays in `timers` after its handle is dropped, with `running`
  // false, so `timers.size()` counts every timer ever started.
  struct Timer {
    std::int32_t interval;
    std::function<void()> tick;
    std::uint32_t next_due;
    bool running = true;
  };

  explicit ManualTimerPlatform(std::uint32_t start = 0) : now(start) {}

  std::uint32_t TickCount() override { return now; }

  std::unique_ptr<SystemTimer> StartTimer(std::int32_t interval,
                                          std::function<void()> tick) override {
    // The first tick is due one interval after the start.
    auto timer = std::make_shared<Timer>(Timer{interval, std::move(tick), now + interval});
    timers.push_back(timer);
    return std::make_unique<Handle>(timer);
  }

  // The one running timer, or nullptr.
  Timer* Running() {
    Timer* running = nullptr;
    for (auto& timer : timers) {
      if (!timer->running) continue;
      // The pool must keep at most one system timer running. A second running one fails the test,
      // and the later one is returned.
      EXPECT_EQ(running, nullptr) << "two system timers run at once";
      running = timer.get();
    }
    return running;
  }

  void Advance(std::uint32_t milliseconds) {
    const std::uint32_t end = now + milliseconds;
    for (;;) {
      Timer* timer = Running();
      // The difference is taken as signed so that a due time past a counter wrap still compares
      // right; a tick due exactly at `end` is still delivered.
      if (timer == nullptr || static_cast<std::int32_t>(end - timer->next_due) < 0) break;
      now = timer->next_due;
      timer->next_due += timer->interval;
      const std::function<void()> tick = timer->tick;  // the tick may stop the timer
      tick();
    }
    // After the last due tick the clock still moves on to the end of the span.
    now = end;
  }

  std::uint32_t now;
  std::vector<std::shared_ptr<Timer>> timers;

 private:
  class Handle : public SystemTimer {
   public:
    explicit Handle(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
    // Dropping the handle is how the pool stops a timer.
    ~Handle() override { timer_->running = false; }
    std::int32_t Interval() const override { return timer_->interval; }

   private:
    std::shared_ptr<Timer> timer_;
  };
};

// One recorded event call: the trigger handle, the clock time, and the since-last and since-start
// ages the pool passed.
struct Firing {
  int handle;
  std::uint32_t at;
  std::int32_t since_last;
  std::int32_t since_start;
  bool operator==(const Firing&) const = default;
};

// Lets gtest print Firing values in failure messages.
std::ostream& operator<<(std::ostream& out, const Firing& f) {
  return out << "{handle " << f.handle << " at " << f.at << " last " << f.since_last << " start "
             << f.since_start << "}";
}

class TimerPoolTest : public ::testing::Test {
 protected:
  // Returns an event that records each call with the manual clock's current time.
  TimerEvent Recorder() {
    return [this](TimerPool&, int handle, std::int32_t sinceLast, std::int32_t sinceStart) {
      firings_.push_back({handle, platform_.now, sinceLast, sinceStart});
    };
  }
  std::vector<std::uint32_t> TimesOf(int handle) const {
    std::vector<std::uint32_t> times;
    for (const Firing& firing : firings_) {
      if (firing.handle == handle) times.push_back(firing.at);
    }
    return times;
  }

  ManualTimerPlatform platform_;
  std::vector<std::string> shown_;
  // The pool is held by pointer so an event can destroy it. Declared after platform_, it is built
  // after it and destroyed before it. Messages the pool shows are collected in shown_.
  std::unique_ptr<TimerPool> pool_ = std::make_unique<TimerPool>(
      platform_, [this](const std::string& message) { shown_.push_back(message); });
  std::vector<Firing> firings_;
};

// Handles are the smallest unused non-negative integers. After 0 is removed, NewHandle reports 0
// without reserving it, so the next AddTrigger also gets 0 and the one after that gets 3.
TEST_F(TimerPoolTest, HandlesAreTheSmallestFreeIntegers) {
  EXPECT_EQ(pool_->AddTrigger(100, Recorder()), 0);
  EXPECT_EQ(pool_->AddTrigger(100, Recorder()), 1);
  EXPECT_EQ(pool_->AddTrigger(100, Recorder()), 2);
  pool_->RemoveTrigger(0);
  EXPECT_EQ(pool_->NewHandle(), 0);
  EXPECT_EQ(pool_->AddTrigger(100, Recorder()), 0);
  EXPECT_EQ(pool_->AddTrigger(100, Recorder()), 3);
  EXPECT_EQ(pool_->TriggerCount(), 4);
}

TEST_F(TimerPoolTest, UnknownHandlesFailAndChangeNothing) {
  pool_->AddTrigger(100, Recorder());
  pool_->AddTrigger(200, Recorder());
  struct Case {
    const char* why;
    int handle;
  };
  const Case kCases[] = {
      {"a handle no trigger has", 7},
      {"a negative handle", -1},
      {"the next handle, not yet given", 2},
  };
  // Every operation is tried with every bad handle. Each must throw QuireError naming the handle
  // and leave the two triggers, their intervals and the system timer as they were.
  const std::vector<std::pair<const char*, std::function<void(int)>>> kOperations = {
      {"remove", [&](int handle) { pool_->RemoveTrigger(handle); }},
      {"set interval", [&](int handle) { pool_->SetTriggerInterval(handle, 60); }},
      {"by handle", [&](int handle) { pool_->TriggerByHandle(handle); }},
  };
  for (const auto& row : kCases) {
    for (const auto& [name, operation] : kOperations) {
      SCOPED_TRACE(std::string(row.why) + ", " + name);
      try {
        operation(row.handle);
        ADD_FAILURE() << "no error";
      } catch (const QuireError& error) {
        EXPECT_EQ(error.what(), "Invalid trigger handle " + std::to_string(row.handle));
      }
      EXPECT_EQ(pool_->TriggerCount(), 2);
      EXPECT_EQ(pool_->SystemTimerInterval(), 100);
      EXPECT_EQ(pool_->TriggerByHandle(0).Interval(), 100);
      EXPECT_EQ(pool_->TriggerByHandle(1).Interval(), 200);
    }
  }
}

// Intervals below 55, zero and negatives included, are raised to 55, whether set through
// AddTrigger, SetTriggerInterval or the trigger itself. SetTriggerInterval also re-plans the
// system timer.
TEST_F(TimerPoolTest, IntervalsNeverGoBelow55) {
  const int handle = pool_->AddTrigger(10, Recorder());
  EXPECT_EQ(pool_->TriggerByHandle(handle).Interval(), 55);
  EXPECT_EQ(pool_->SystemTimerInterval(), 55);
  pool_->SetTriggerInterval(handle, 1000);
  EXPECT_EQ(pool_->SystemTimerInterval(), 1000);
  pool_->SetTriggerInterval(handle, -5);
  EXPECT_EQ(pool_->TriggerByHandle(handle).Interval(), 55);
  EXPECT_EQ(pool_->SystemTimerInterval(), 55);
  pool_->TriggerByHandle(handle).SetInterval(0);
  EXPECT_EQ(pool_->TriggerByHandle(handle).Interval(), 55);
}

// With 100 and 250 ms triggers the system timer runs at 100. At the 200 ms tick the slow trigger
// is only 200 ms old, so its first firing is at 300; the firing at 600 reports 300 since last and
// 600 since start.
TEST_F(TimerPoolTest, OneSystemTimerAtTheShortestIntervalFiresWithinTheSlack) {
  const int fast = pool_->AddTrigger(100, Recorder());
  const int slow = pool_->AddTrigger(250, Recorder());
  EXPECT_EQ(pool_->SystemTimerInterval(), 100);
  platform_.Advance(1000);
  EXPECT_EQ(TimesOf(fast),
            (std::vector<std::uint32_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
  // Due at 250 but 227 ms suffice; the ticks come at 100 ms steps.
  EXPECT_EQ(TimesOf(slow), (std::vector<std::uint32_t>{300, 600, 900}));
  EXPECT_THAT(firings_, ::testing::Contains(Firing{slow, 600, 300, 600}));
  EXPECT_EQ(platform_.timers.size(), 1u) << "one system timer for all triggers";
}

TEST_F(TimerPoolTest, ATriggerFiresAtTheFirstTickWithin23MillisecondsOfItsDueTime) {
  struct Case {
    const char* why;
    std::int32_t interval;
    std::uint32_t last_fire_age;  // how long ago it last fired when the tick comes
    bool fires;
  };
  // A trigger fires once its age reaches interval - 23: for 100 ms that is 77, so ages 77 and 400
  // fire and 76 does not.
  const Case kCases[] = {
      {"exactly interval - 23", 100, 77, true},
      {"one millisecond short of the slack", 100, 76, false},
      {"overdue", 100, 400, true},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    ManualTimerPlatform manual;
    TimerPool local(manual);
    int count = 0;
    local.AddTrigger(row.interval, [&](TimerPool&, int, std::int32_t, std::int32_t) { ++count; });
    // Moving `now` directly ages the trigger without delivering a system tick; Tick is then called
    // by hand.
    manual.now += row.last_fire_age;
    local.Tick();
    EXPECT_EQ(count, row.fires ? 1 : 0);
  }
}

TEST_F(TimerPoolTest, ARepeatCountRunsOutAndDisablesTheTriggerWithoutReplanning) {
  int ticks = 0;
  // OnAllTriggers runs on every system tick with handle -1 and zero ages; 600 ms at 100 ms steps
  // gives 6 calls.
  pool_->OnAllTriggers = [&](TimerPool&, int handle, std::int32_t last, std::int32_t start) {
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(start, 0);
    ++ticks;
  };
  // A repeat count of 3 fires at 100, 200 and 300. After the third firing the trigger is disabled
  // and its count stored as -1, but it stays in the pool.
  const int handle = pool_->AddTrigger(100, 3, Recorder());
  platform_.Advance(600);
  EXPECT_EQ(TimesOf(handle), (std::vector<std::uint32_t>{100, 200, 300}));
  const TimerTrigger& trigger = pool_->TriggerByHandle(handle);
  EXPECT_FALSE(trigger.Enabled());
  EXPECT_EQ(trigger.RepeatCount(), -1);
  EXPECT_EQ(pool_->TriggerCount(), 1);
  EXPECT_EQ(pool_->EnabledTriggerCount(), 0);
  // Disabling does not re-plan: the system timer ticks on.
  EXPECT_EQ(pool_->SystemTimerInterval(), 100);
  EXPECT_EQ(ticks, 6);
  // The next re-planning finds no enabled trigger and frees the timer.
  pool_->SetTriggerInterval(handle, 100);
  EXPECT_EQ(pool_->SystemTimerInterval(), 0);
  EXPECT_EQ(platform_.Running(), nullptr);
}

TEST_F(TimerPoolTest, DisabledByDefaultMeansNoTimerAndNoFiring) {
  // With NewTriggersEnabled false, added triggers start disabled and no system timer is started at
  // all.
  pool_->NewTriggersEnabled = false;
  const int first = pool_->AddTrigger(10, Recorder());
  pool_->AddTrigger(100, 5, Recorder());
  platform_.Advance(10000);
  EXPECT_TRUE(firings_.empty());
  EXPECT_TRUE(platform_.timers.empty());
  EXPECT_EQ(pool_->EnabledTriggerCount(), 0);
  // Enabling alone does not re-plan; re-timing does.
  pool_->TriggerByHandle(first).SetEnabled(true);
  EXPECT_EQ(pool_->SystemTimerInterval(), 0);
  pool_->SetTriggerInterval(first, 10);
  EXPECT_EQ(pool_->SystemTimerInterval(), 55);
}

// RemoveTrigger re-plans while the departing trigger is still counted. Adding a disabled 500 ms
// trigger re-plans again, finds only the 300 ms trigger and replaces the system timer, so two
// timers have been started.
TEST_F(TimerPoolTest, RemovalReplansStillCountingTheDepartingTrigger) {
  const int fast = pool_->AddTrigger(100, Recorder());
  pool_->AddTrigger(300, Recorder());
  pool_->RemoveTrigger(fast);
  EXPECT_EQ(pool_->SystemTimerInterval(), 100) << "the departing 100 ms trigger still counted";
  pool_->NewTriggersEnabled = false;
  pool_->AddTrigger(500, Recorder());
  EXPECT_EQ(pool_->SystemTimerInterval(), 300);
  EXPECT_EQ(platform_.timers.size(), 2u);
}

// Removing the only trigger leaves its 80 ms system timer ticking with nothing to fire. The next
// re-planning, caused here by adding a disabled trigger, finds no enabled trigger and sets the
// interval to 0.
TEST_F(TimerPoolTest, RemovingTheLastEnabledTriggerLeavesTheTimerUntilTheNextReplanning) {
  const int only = pool_->AddTrigger(80, Recorder());
  pool_->RemoveTrigger(only);
  EXPECT_EQ(pool_->TriggerCount(), 0);
  EXPECT_EQ(pool_->SystemTimerInterval(), 80);
  platform_.Advance(400);  // ticks with nothing to fire
  EXPECT_TRUE(firings_.empty());
  pool_->NewTriggersEnabled = false;
  pool_->AddTrigger(80, Recorder());
  EXPECT_EQ(pool_->SystemTimerInterval(), 0);
}

// Re-planning to the interval the timer already has starts no new timer; changing it to 150, the
// new shortest, starts a second one.
TEST_F(TimerPoolTest, ReplanningKeepsATimerWhoseIntervalIsRight) {
  const int handle = pool_->AddTrigger(100, Recorder());
  pool_->AddTrigger(200, Recorder());
  pool_->SetTriggerInterval(handle, 100);
  EXPECT_EQ(platform_.timers.size(), 1u);
  pool_->SetTriggerInterval(handle, 150);
  EXPECT_EQ(platform_.timers.size(), 2u);
  EXPECT_EQ(platform_.Running()->interval, 150);
}

// A QuireError's message and a std::runtime_error's what() go to the show function in tick order,
// while an AbortRequest is dropped without a message. The other triggers still fire, and the
// failing trigger's last fire tick is still updated.
TEST_F(TimerPoolTest, ErrorsInEventsAreShownAndThePoolGoesOn) {
  pool_->AddTrigger(100, [](TimerPool&, int, std::int32_t, std::int32_t) {
    throw QuireError("Cannot advance the picture");
  });
  pool_->AddTrigger(100, [](TimerPool&, int, std::int32_t, std::int32_t) { throw AbortRequest(); });
  const int good = pool_->AddTrigger(100, Recorder());
  pool_->OnAllTriggers = [](TimerPool&, int, std::int32_t, std::int32_t) {
    throw std::runtime_error("after the tick");
  };
  platform_.Advance(200);
  EXPECT_EQ(shown_, (std::vector<std::string>{"Cannot advance the picture", "after the tick",
                                              "Cannot advance the picture", "after the tick"}));
  EXPECT_EQ(TimesOf(good), (std::vector<std::uint32_t>{100, 200}));
  EXPECT_EQ(pool_->TriggerByHandle(0).LastFireTick(), 200u) << "a failing event still counts";
}

// The clock starts 150 ms before the 32-bit counter wraps. Ticks come at start + 100, then at
// start + 200, which wraps to 49, then at 149; the ages across the wrap still come out as 100 and
// 300.
TEST_F(TimerPoolTest, TheTickCounterMayWrapAround) {
  ManualTimerPlatform wrapping(0xFFFFFFFFu - 150);
  TimerPool local(wrapping);
  std::vector<Firing> seen;
  local.AddTrigger(100, [&](TimerPool&, int handle, std::int32_t last, std::int32_t start) {
    seen.push_back({handle, wrapping.now, last, start});
  });
  wrapping.Advance(300);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].at, 49u) << "fired after the wrap";
  EXPECT_EQ(seen[1].since_last, 100);
  EXPECT_EQ(seen[2].since_start, 300);
}

TEST_F(TimerPoolTest, SetRepeatCount) {
  struct Case {
    const char* why;
    std::int32_t before;
    std::int32_t value;
    bool enabled_after;
    std::int32_t count_after;
  };
  // Setting the count a trigger already has changes nothing, 0 disables the trigger and stores -1,
  // and -1 keeps it enabled for ever.
  const Case kCases[] = {
      {"the same value changes nothing, even 0 on a fresh count", 4, 4, true, 4},
      {"0 disables and stores -1", 4, 0, false, -1},
      {"another value is stored", 4, 9, true, 9},
      {"-1 means for ever", 4, -1, true, -1},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const int handle = pool_->AddTrigger(100, row.before, Recorder());
    // Each row adds its own trigger and removes it at the end, so handle 0 is reused and rows do
    // not affect one another.
    TimerTrigger& trigger = pool_->TriggerByHandle(handle);
    trigger.SetRepeatCount(row.value);
    EXPECT_EQ(trigger.Enabled(), row.enabled_after);
    EXPECT_EQ(trigger.RepeatCount(), row.count_after);
    pool_->RemoveTrigger(handle);
  }
}

TEST_F(TimerPoolTest, EventsMayChangeThePoolDuringATick) {
  // Trigger 0 removes itself and trigger 2, and adds a new one; trigger 1
  // still fires, trigger 2 does not, the new one waits for its own time.
  pool_->AddTrigger(100, [&](TimerPool& p, int handle, std::int32_t, std::int32_t) {
    firings_.push_back({handle, platform_.now, 0, 0});
    p.RemoveTrigger(handle);
    p.RemoveTrigger(2);
    p.AddTrigger(100, Recorder());
  });
  pool_->AddTrigger(100, Recorder());
  pool_->AddTrigger(100, Recorder());
  platform_.Advance(100);
  // Trigger 1 fires in the same tick after trigger 0 changed the pool, while trigger 2 was removed
  // before its turn. The new trigger takes the free handle 0 and first fires at 200, 100 ms after
  // it was added.
  EXPECT_EQ(firings_, (std::vector<Firing>{{0, 100, 0, 0}, {1, 100, 100, 100}}));
  platform_.Advance(100);
  EXPECT_EQ(TimesOf(0), (std::vector<std::uint32_t>{100, 200}));
}

// Resetting pool_ inside the first event must end the tick: the second trigger never fires, no
// later tick reaches the freed pool, and destroying the pool stops its system timer.
TEST_F(TimerPoolTest, AnEventMayDestroyThePool) {
  int calls = 0;
  pool_->AddTrigger(100, [&](TimerPool&, int, std::int32_t, std::int32_t) {
    ++calls;
    pool_.reset();
  });
  pool_->AddTrigger(100, Recorder());
  platform_.Advance(300);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(firings_.empty());
  EXPECT_EQ(platform_.Running(), nullptr);
}

}  // namespace
}  // namespace quire
