// libFuzzer target: a small book of pages, movies and page variables, every
// file served as the reader serves it, movies written to a folder of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "reader/fuzz/PageProductionTarget.h"
#include "support/fuzz/RunFolder.h"

namespace {

// A folder of its own for the whole run, removed when the run ends (a
// static object's destructor; an exit handler would run after it).
const std::string& TempRoot() {
  static const quire::fuzz::RunFolder folder("quire-page-fuzz");
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = quire::fuzz::CheckPageProduction(input, TempRoot());
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
