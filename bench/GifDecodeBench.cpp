// GIF decoding: our parser and LZW decoder against giflib's DGifSlurp on the
// same bytes in the same run. The real fixtures come from
// tests/data/support/gif/; the large animated picture (2,000 x 2,000, four
// frames of 256 colours) is written by giflib's encoder when the program
// starts, so nothing large is committed.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/GifImage.h"

namespace {

// Reads the whole fixture into a string. An empty result, from a missing file or a zero-length
// one, throws, and because main calls this first, no benchmark gets registered.
std::string ReadFixture(const std::string& name) {
  std::ifstream file(std::string(QUIRE_GIF_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (bytes.str().empty()) throw std::runtime_error("missing fixture " + name);
  return bytes.str();
}

std::string MakeLargeAnimation(int width, int height, int frames) {
  std::string out;
  // giflib's output callback appends the bytes to the string passed to EGifOpen as user data, and
  // reports all `count` bytes as written.
  auto write = [](GifFileType* file, const GifByteType* bytes, int count) -> int {
    static_cast<std::string*>(file->UserData)
        ->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    return count;
  };
  int error = 0;
  GifFileType* file = EGifOpen(&out, write, &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) {
    // Red rises with the index, green falls and blue steps by 7 modulo 256; for example, index 100
    // gives (100, 155, 188).
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                  static_cast<GifByteType>((i * 7) & 255)};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(file, true);
  // Colour resolution 8 and background index 0, with the 256-entry map as the global table that
  // every frame uses.
  EGifPutScreenDesc(file, width, height, 8, 0, map);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int frame = 0; frame < frames; ++frame) {
    // Each frame covers the whole screen, is not interlaced and has no local colour table.
    EGifPutImageDesc(file, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y) {
      // Smooth bands with some detail: the mix of short and long strings a
      // photograph-like picture gives.
      for (int x = 0; x < width; ++x) {
        // For example, x=14, y=10, frame 1 gives 2 + 6 + 11 + (140 >> 9 = 0) = 19. The x*y term
        // adds slow diagonal change, and & 255 keeps the value a palette index.
        const int value = ((x / 7) + (y / 5) * 3 + frame * 11 + ((x * y) >> 9)) & 255;
        line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(value);
      }
      EGifPutLine(file, line.data(), width);
    }
  }
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return out;
}

// Each iteration builds and parses a fresh GifData. On failure, Parse is called again only to get
// its message.
void DecodeWithQuire(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    quire::GifData data;
    data.SetBytes(bytes);
    if (!data.Parse().ok()) state.SkipWithError(data.Parse().message().c_str());
    benchmark::DoNotOptimize(data.FrameCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void DecodeWithGiflib(benchmark::State& state, const std::string& bytes) {
  // Holds the input and how far giflib's read callback has consumed it.
  struct Source {
    const std::string* bytes;
    std::size_t position;
  };
  auto read = [](GifFileType* file, GifByteType* out, int count) -> int {
    auto* from = static_cast<Source*>(file->UserData);
    // Clamps to what is left: with 10 bytes remaining and 256 asked for, it gives 10, and it gives
    // 0 once the data is exhausted.
    const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(count),
                                                    from->bytes->size() - from->position);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): GIF bytes, not a string
    std::memcpy(out, from->bytes->data() + from->position, taken);
    from->position += taken;
    return static_cast<int>(taken);
  };
  for (auto _ : state) {
    Source source{&bytes, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, read, &error);
    // DGifSlurp decodes every frame's pixels, the full work the Quire decoder is compared against.
    if (file == nullptr || DGifSlurp(file) != GIF_OK) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(file->ImageCount);
    DGifCloseFile(file, &error);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

// All inputs are read or generated before Initialize, then registered as a BM_Quire and BM_Giflib
// pair under the input's name.
int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const char* name : {"interlaced.gif", "local-tables.gif", "noise-256.gif",
                           "giflib-written.gif", "two-colour.gif"}) {
    inputs.emplace_back(name, ReadFixture(name));
  }
  // 2,000 × 2,000 × 4 frames is 16,000,000 pixels to decode.
  inputs.emplace_back("animated-2000x2000x4", MakeLargeAnimation(2000, 2000, 4));
  for (const auto& [name, bytes] : inputs) {
    benchmark::RegisterBenchmark(("BM_Quire/" + name).c_str(), DecodeWithQuire, bytes);
    benchmark::RegisterBenchmark(("BM_Giflib/" + name).c_str(), DecodeWithGiflib, bytes);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
