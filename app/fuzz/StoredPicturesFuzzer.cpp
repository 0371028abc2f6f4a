// libFuzzer target: a book's stored BMP pictures and ICO icon, decoded as
// the window decodes them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/fuzz/StoredPicturesTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = quire::fuzz::CheckStoredPicture(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
