// GifImage: loading, frames, sharing, saving and its trigger in the pool
// all GIF pictures share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/GifImage.h"
#include "support/TimerPool.h"
#include "support/tests/GifTestSupport.h"

namespace quire {
namespace {

using quire::testing::GifBuilder;
using quire::testing::ReadFixture;

// Three frames with delay times 250, 3000 and 40.
std::string ThreeFrames() {
  // Each GraphicControl block comes just before the 2x2 frame it applies to. Each frame fills all
  // four pixels with one index, so the frames differ only by index and delay time.
  return GifBuilder()
      .GraphicControl(250)
      .Pixels(2, 2, {1, 1, 1, 1})
      .GraphicControl(3000)
      .Pixels(2, 2, {2, 2, 2, 2})
      .GraphicControl(40)
      .Pixels(2, 2, {3, 3, 3, 3})
      .Trailer();
}

// Looks up the picture's trigger, through the handle the picture holds, in the pool all pictures
// share. The pool exists only while some picture is alive.
int TriggerInterval(const GifImage& image) {
  return GifImage::SharedTimerPool()->TriggerByHandle(image.TriggerHandle()).Interval();
}

// One successful load fires OnChange once. The picture's size comes from its data, so SetWidth is
// ignored.
TEST(GifImageTest, LoadingSelectsTheFirstFrameAndItsDelay) {
  GifImage image;
  int changes = 0;
  image.OnChange = [&] { ++changes; };
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.Width(), 0);
  ASSERT_TRUE(image.LoadFromBytes(ReadFixture("local-tables.gif")).ok());
  EXPECT_FALSE(image.Empty());
  EXPECT_EQ(image.FrameCount(), 3);
  EXPECT_EQ(image.CurrentFrame(), 0);
  EXPECT_EQ(image.Width(), 40);
  EXPECT_EQ(image.Height(), 30);
  // Delay() is not the raw delay time: the tool test expects 2 for this fixture's first frame,
  // whose delay time is 25.
  EXPECT_EQ(image.CurrentFrameData()->Delay(), 2);
  EXPECT_EQ(changes, 1);
  image.SetWidth(5);
  EXPECT_EQ(image.Width(), 40) << "setting the size changes nothing";
}

TEST(GifImageTest, FrameSelectionClampsAndSetsTheTriggerInterval) {
  struct Case {
    const char* why;
    int asked;
    int selected;
    int interval;
  };
  // Frame numbers outside 0..FrameCount()-1 are clamped, not rejected, and each selection sets the
  // trigger interval from that frame's delay. The expected intervals fit ten times Delay() in
  // milliseconds, kept between 55 and 300.
  const Case kCases[] = {
      {"past the end: the last frame; a delay time of 40 gives the 55 ms floor", 5, 2, 55},
      {"negative: frame 0; a delay time of 250 gives 250 ms", -4, 0, 250},
      {"a delay time of 3000 is capped at 300 ms", 1, 1, 300},
  };
  GifImage image;
  ASSERT_TRUE(image.LoadFromBytes(ThreeFrames()).ok());
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    ASSERT_TRUE(image.SetCurrentFrame(row.asked).ok());
    EXPECT_EQ(image.CurrentFrame(), row.selected);
    EXPECT_EQ(TriggerInterval(image), row.interval);
  }
}

// Selecting the frame already shown fires no OnChange. Every NextFrame does fire it, including the
// step from the last frame back to 0.
TEST(GifImageTest, NextFrameWrapsAndTheSameFrameChangesNothing) {
  GifImage image;
  ASSERT_TRUE(image.LoadFromBytes(ThreeFrames()).ok());
  int changes = 0;
  image.OnChange = [&] { ++changes; };
  ASSERT_TRUE(image.SetCurrentFrame(0).ok());
  EXPECT_EQ(changes, 0);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(image.NextFrame().ok());
    seen.push_back(image.CurrentFrame());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(changes, 4);
}

// Cutting 8 bytes drops the trailer and the end of the third frame's raster, so two frames decode
// before the error. Frame 0 is still selected, and SaveToStream writes back the truncated bytes as
// they were loaded.
TEST(GifImageTest, AFailedLoadKeepsTheBytesAndTheFramesBeforeTheFailure) {
  std::string bytes = ThreeFrames();
  bytes.resize(bytes.size() - 8);  // into the third frame
  GifImage image;
  const Status status = image.LoadFromBytes(bytes);
  // rfind with position 0 can only match at the start, so this checks the message's prefix and
  // leaves its details free.
  EXPECT_EQ(status.message().rfind("GIF data ends early: ", 0), 0u) << status.message();
  EXPECT_EQ(image.FrameCount(), 2);
  EXPECT_EQ(image.CurrentFrame(), 0);
  MemoryStream saved;
  ASSERT_TRUE(image.SaveToStream(saved).ok());
  EXPECT_EQ(saved.Data(), bytes);
}

// A file with only a header and a trailer decodes no frame, so selecting frame 0 fails. The range
// in the message runs from 0 to FrameCount()-1, which is -1 here.
TEST(GifImageTest, AFileWithNoFrameFailsToSelectOne) {
  GifImage image;
  EXPECT_EQ(image.LoadFromBytes(GifBuilder().Trailer()).message(),
            "Invalid frame number 0 (0..-1)");
  EXPECT_EQ(image.CurrentFrame(), -1);
  EXPECT_EQ(image.CurrentFrameData(), nullptr);
}

// Seek(6) skips the six bytes of "prefix". The load must read from there to the end and keep
// exactly those bytes.
TEST(GifImageTest, LoadReadsFromThePositionToTheEnd) {
  const std::string gif = ThreeFrames();
  MemoryStream stream("prefix" + gif);
  stream.Seek(6);
  GifImage image;
  ASSERT_TRUE(image.LoadFromStream(stream).ok());
  EXPECT_EQ(stream.Position(), stream.Size());
  MemoryStream saved;
  ASSERT_TRUE(image.SaveToStream(saved).ok());
  EXPECT_EQ(saved.Data(), gif) << "saving writes back exactly the bytes loaded";
}

TEST(GifImageTest, SavingWithoutDataFails) {
  GifImage image;
  MemoryStream stream;
  EXPECT_EQ(image.SaveToStream(stream).message(), "No GIF data");
}

// Form data is a 4-byte count followed by that many picture bytes. For the empty picture the
// stream holds 4 + 0 + 5 = 9 bytes once "after" is appended.
TEST(GifImageTest, FormDataRoundTrips) {
  struct Case {
    const char* why;
    std::string gif;  // empty: a picture without data
  };
  const Case kCases[] = {
      {"a loaded picture", ThreeFrames()},
      {"an empty picture writes a count of 0 and reads back empty", ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    GifImage source;
    if (!row.gif.empty()) {
      ASSERT_TRUE(source.LoadFromBytes(row.gif).ok());
    }
    MemoryStream form;
    source.WriteData(form);
    form.Write("after");
    EXPECT_EQ(form.Size(), 4 + row.gif.size() + 5);
    form.Seek(0);
    GifImage copy;
    ASSERT_TRUE(copy.ReadData(form).ok());
    // Stopping right after the counted bytes leaves "after" for whatever reads the form next.
    EXPECT_EQ(form.Position(), 4 + row.gif.size()) << "reads its bytes and no more";
    EXPECT_EQ(copy.Empty(), row.gif.empty());
    EXPECT_EQ(copy.FrameCount(), row.gif.empty() ? 0 : 3);
  }
}

TEST(GifImageTest, FormDataThatEndsEarlyFails) {
  struct Case {
    const char* why;
    std::string form;
    std::string message;
  };
  // The first row has 2 bytes where the count needs 4. In the second row the count is 0xFFFFFFFF,
  // or 4294967295, with only the 6 bytes of "GIF89a" after it. Either way nothing is loaded.
  const Case kCases[] = {
      {"no room for the count", std::string("\x05\x00", 2),
       "GIF form data ends early: byte count at offset 0 needs 4 bytes, 2 remain"},
      {"a count beyond the data",
       std::string("\xFF\xFF\xFF\xFF"
                   "GIF89a",
                   10),
       "GIF form data ends early: picture at offset 4 needs 4294967295 bytes, 6 remain"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    MemoryStream form(row.form);
    GifImage image;
    EXPECT_EQ(image.ReadData(form).message(), row.message);
    EXPECT_TRUE(image.Empty());
  }
}

// Assign takes the source's data and frame selection and fires OnChange. A later load into the
// source replaces only the source's data. Assign(nullptr) empties the picture and also counts as a
// change.
TEST(GifImageTest, AssignmentSharesTheDataUntilOneLoadsAnother) {
  GifImage first;
  ASSERT_TRUE(first.LoadFromBytes(ThreeFrames()).ok());
  ASSERT_TRUE(first.SetCurrentFrame(2).ok());
  GifImage second;
  int changes = 0;
  second.OnChange = [&] { ++changes; };
  second.Assign(&first);
  EXPECT_EQ(second.Data(), first.Data());
  EXPECT_EQ(second.CurrentFrame(), 2);
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(first.LoadFromBytes(ReadFixture("two-colour.gif")).ok());
  EXPECT_EQ(first.FrameCount(), 1);
  EXPECT_EQ(second.FrameCount(), 3) << "the other keeps the old data";
  second.Assign(nullptr);
  EXPECT_TRUE(second.Empty());
  EXPECT_EQ(second.FrameCount(), 0);
  EXPECT_EQ(changes, 2);
}

TEST(GifImageTest, EachPictureHasADisabledTriggerInOneSharedPool) {
  // This needs every picture from earlier tests in the program to be gone already, because the
  // pool lives only while a picture does.
  ASSERT_EQ(GifImage::SharedTimerPool(), nullptr) << "no picture alive before this test";
  {
    auto first = std::make_unique<GifImage>();
    TimerPool* pool = GifImage::SharedTimerPool();
    ASSERT_NE(pool, nullptr);
    GifImage second;
    EXPECT_EQ(GifImage::SharedTimerPool(), pool);
    // Handles are handed out from 0 in creation order. Both triggers are disabled, so the pool
    // runs no system timer and its interval reads 0.
    EXPECT_EQ(first->TriggerHandle(), 0);
    EXPECT_EQ(second.TriggerHandle(), 1);
    EXPECT_EQ(pool->TriggerCount(), 2);
    EXPECT_EQ(pool->EnabledTriggerCount(), 0);
    EXPECT_EQ(pool->SystemTimerInterval(), 0) << "no system timer runs";
    EXPECT_EQ(TriggerInterval(second), 55) << "10 ms raised to the pool's floor";
    first.reset();
    EXPECT_EQ(pool->TriggerCount(), 1);
    GifImage third;
    EXPECT_EQ(third.TriggerHandle(), 0) << "the freed handle is reused";
  }
  EXPECT_EQ(GifImage::SharedTimerPool(), nullptr) << "freed with its last trigger";
}

// A manual clock whose timers never tick: ticks are delivered by hand.
class ManualClock : public TimerPlatform {
 public:
  // Records the interval it was started with and never fires.
  struct Idle : SystemTimer {
    explicit Idle(std::int32_t value) : interval(value) {}
    std::int32_t Interval() const override { return interval; }
    std::int32_t interval;
  };
  // Tick counts come from this field alone, so a test moves time forward by adding to it.
  std::uint32_t now = 1000;
  std::uint32_t TickCount() override { return now; }
  // The callback is dropped, so nothing fires until the test calls the pool's Tick.
  std::unique_ptr<SystemTimer> StartTimer(std::int32_t interval, std::function<void()>) override {
    return std::make_unique<Idle>(interval);
  }
};

TEST(GifImageTest, AFiringTriggerAdvancesTheFrame) {
  ManualClock clock;
  // The clock is installed before any picture exists. It is reset only after the block, by which
  // time the block's picture, and the pool freed with it, are gone.
  SetDefaultTimerPlatform(&clock);
  {
    GifImage image;
    ASSERT_TRUE(image.LoadFromBytes(ThreeFrames()).ok());
    TimerPool* pool = GifImage::SharedTimerPool();
    pool->TriggerByHandle(image.TriggerHandle()).SetEnabled(true);
    // Advancing by 250, the first frame's interval, makes its trigger due at the next Tick. That
    // Tick moves to frame 1 and sets the interval to that frame's 300.
    clock.now += 250;
    pool->Tick();
    EXPECT_EQ(image.CurrentFrame(), 1);
    EXPECT_EQ(TriggerInterval(image), 300) << "the new frame's delay";
  }
  SetDefaultTimerPlatform(nullptr);
}

}  // namespace
}  // namespace quire
