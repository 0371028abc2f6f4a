// libFuzzer target: arbitrary bytes as an executable's icon (the icon group
// and image lookup, then the decoder and the scaling), as one icon image of
// its own, and as an icon group. Every path must end in a value or an
// error; a decoded image must hold exactly its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "picture/Picture.h"
#include "thumbnail/BookThumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quire::picture;
  using namespace quire::thumbnail;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto check = [](const RgbaImage& image) {
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
      std::abort();
    }
  };
  for (const int extent : {16, 256}) {
    auto icon = ExecutableIcon(bytes, extent);
    if (icon.ok()) check(*icon);
  }
  auto image = DecodeIconImage(bytes);
  if (image.ok()) {
    check(*image);
    check(ScaleToFit(*image, 7));
  }
  auto group = ReadIconGroup(bytes);
  if (group.ok()) ChooseIconImage(*group, 32);
  return 0;
}
