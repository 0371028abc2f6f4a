// quire-tool gif FILE: loads a GIF picture and lists its frames, one line
// each: index, width, height, delay value and the SHA-256 of the frame's
// palette indices (row-major, one byte per pixel), TAB-separated.
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "support/GifImage.h"
#include "support/Sha256.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {

int RunGif(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 1, 1);
  std::ifstream file(args[0], std::ios::binary);
  if (!file) throw ToolError("cannot open " + args[0]);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw ToolError("cannot read " + args[0]);

  GifImage image;
  if (const Status loaded = image.LoadFromBytes(std::move(bytes)); !loaded.ok()) {
    throw ToolError(loaded.message());
  }
  GifData& data = *image.Data();
  for (int index = 0; index < data.FrameCount(); ++index) {
    const GifFrame& frame = *data.Frame(index).value();
    const GifFrameBitmap& bitmap = frame.Bitmap();
    const auto& indices = bitmap.Indices();
    context.out << index << '\t' << bitmap.Width() << '\t' << bitmap.Height() << '\t'
                << frame.Delay() << '\t'
                << Sha256Hex(std::string_view(reinterpret_cast<const char*>(indices.data()),
                                              indices.size()))
                << '\n';
  }
  return 0;
}

}  // namespace quire::tool
