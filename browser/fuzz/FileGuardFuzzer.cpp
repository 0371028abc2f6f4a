// libFuzzer target: the file guard's rule, against URLs from pages and
// against the addresses of written movies.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "browser/fuzz/FileGuardTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = quire::fuzz::CheckFileGuard(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
