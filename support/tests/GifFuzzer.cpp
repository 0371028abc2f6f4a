// libFuzzer target: any bytes through the GIF loader and the picture's
// operations. Crashes found here are kept under tests/data/support/gif/
// regressions/ and replayed by GifRegressionTest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/ErrorBox.h"
#include "support/GifImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quire;
  static const bool initialised = [] {
    // Smaller caps keep runs fast (a frame's pixels are allocated and
    // cleared before its data is read, so large declared frames cost most
    // of a run); the checks are the same.
    SetGifLimits({std::uint64_t{1} << 16, std::uint64_t{1} << 18});
    SetErrorBox([](const std::string&) {});
    return true;
  }();
  (void)initialised;

  GifImage image;
  (void)image.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
  const int frames = image.FrameCount();
  for (int i = 0; i <= frames; ++i) (void)image.NextFrame();
  (void)image.SetCurrentFrame(frames + 3);
  if (const GifFrame* frame = image.CurrentFrameData()) {
    const GifFrameBitmap& bitmap = frame->Bitmap();
    if (bitmap.Width() > 0 && bitmap.Height() > 0) {
      (void)bitmap.Index(bitmap.Width() - 1, bitmap.Height() - 1);
    }
  }
  MemoryStream form;
  image.WriteData(form);
  form.Seek(0);
  GifImage copy;
  (void)copy.ReadData(form);
  copy.Assign(&image);
  return 0;
}
