// Writes a small Flash movie for the movie benchmark (bench/movie-frame.sh):
// a 320 x 240 stage, a background and two rectangles over two frames.
// Usage: quire_make_movie OUT.swf [fws|cws]
#include <cstdio>
#include <cstring>
#include <fstream>

#include "browser/tests/SwfWriter.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: quire_make_movie OUT.swf [fws|cws]\n", stderr);
    return 2;
  }
  using quire::testing::SwfCompression;
  const SwfCompression compression =
      argc > 2 && std::strcmp(argv[2], "cws") == 0 ? SwfCompression::kZlib : SwfCompression::kNone;
  quire::testing::SwfWriter movie(320, 240);
  movie.SetBackground({0, 200, 0});
  movie.AddRectangle(160, 0, 160, 240, {0, 0, 220});
  movie.ShowFrame();
  movie.AddRectangle(0, 120, 160, 120, {220, 0, 0});
  movie.ShowFrame();
  std::ofstream out(argv[1], std::ios::binary);
  const std::string bytes = movie.Bytes(compression);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
