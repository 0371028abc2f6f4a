// quire-tool thumbnail BOOK OUT.png SIZE: the book executable's own icon as
// a PNG of at most SIZE x SIZE pixels, for file managers (the desktop's
// .thumbnailer file runs it for every book shown). A book without an icon
// gets Quire's book icon. A file that is not a book fails with status 1 and
// writes nothing. Reads only the headers and the icon, never the book.
#include <charconv>
#include <cstdio>
#include <fstream>

#include "thumbnail/BookThumbnail.h"
#include "tools/quire-tool/BookSupport.h"
#include "tools/quire-tool/Command.h"

namespace quire::tool {
namespace {

// Desktops ask for 128, 256 or 512 pixels; anything up to this is accepted.
constexpr int kMaxThumbnailSize = 4096;

int ParseSize(const std::string& text) {
  int size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size() || size < 1 ||
      size > kMaxThumbnailSize) {
    throw ToolError("SIZE must be a whole number of pixels from 1 to " +
                    std::to_string(kMaxThumbnailSize) + ", not \"" + text + "\"");
  }
  return size;
}

}  // namespace

int RunThumbnail(std::span<const std::string> args, CommandContext& context) {
  RequireArgumentCount(context.command, args, 3, 3);
  const int size = ParseSize(args[2]);
  auto container = BookContainer::Open(args[0]);
  if (!container.ok()) throw ToolError(NamingBook(args[0], container.status()));
  auto png = thumbnail::BookThumbnailPng((*container)->FileBytes(), size);
  if (!png.ok()) throw ToolError(NamingBook(args[0], png.status()));
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(png->data(), static_cast<std::streamsize>(png->size()));
  out.close();
  if (!out) {
    std::remove(args[1].c_str());
    throw ToolError("Cannot write \"" + args[1] + "\"");
  }
  return 0;
}

}  // namespace quire::tool
