// A small writer of Flash movies (SWF) for the tests: a stage with a
// background colour, filled rectangles, frames, and frame scripts made of
// getURL, ExternalInterface.call and stop. Movies are written plain ("FWS") or with their body
// compressed by zlib ("CWS"), as the published file format describes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quire::testing {

struct SwfColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

enum class SwfCompression { kNone, kZlib };

class SwfWriter {
 public:
  // A stage of `width` x `height` pixels, `version` of the format.
  SwfWriter(int width, int height, int version = 10);

  void SetBackground(SwfColor color);
  // Defines a rectangle filled with `color` (pixels, stage coordinates) and
  // places it on the current frame, above what is there.
  void AddRectangle(int left, int top, int width, int height, SwfColor color);
  // Frame script actions, run when the current frame shows.
  void GetUrl(const std::string& url, const std::string& target);
  // ExternalInterface.call(function, argument), its result dropped.
  void CallExternal(const std::string& function, const std::string& argument);
  void Stop();
  // Ends the current frame.
  void ShowFrame();

  // The movie's bytes.
  std::string Bytes(SwfCompression compression) const;

 private:
  void Tag(int code, const std::string& body);
  void FlushActions();

  int width_;
  int height_;
  int version_;
  int frames_ = 0;
  int next_id_ = 1;
  int next_depth_ = 1;
  std::string tags_;
  std::string actions_;
};

}  // namespace quire::testing
