// libFuzzer target: the navigation parsers (movie parameters and names,
// command and book URLs, the page sequence, bookmark lines), picked by the
// input's first byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "navigation/fuzz/NavigationTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = quire::fuzz::CheckNavigation(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
