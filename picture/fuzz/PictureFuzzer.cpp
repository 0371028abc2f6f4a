// libFuzzer target: BMP and ICO pictures through the decoders' bounds
// checks, and the decoded pictures through PNG and back.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "picture/fuzz/PictureTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = quire::fuzz::CheckPicture(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
