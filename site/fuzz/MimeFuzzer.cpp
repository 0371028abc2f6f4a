// libFuzzer target: the content-type tables, the built-in list by name and
// the platform database read from files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "site/fuzz/MimeTarget.h"
#include "support/fuzz/RunFolder.h"

namespace {

// A folder of its own for the whole run, removed when the run ends (a
// static object's destructor; an exit handler would run after it).
const std::string& DatabaseFolder() {
  static const quire::fuzz::RunFolder folder("quire-mime-fuzz");
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = quire::fuzz::CheckMime(input, DatabaseFolder());
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
