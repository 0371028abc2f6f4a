// libFuzzer target: the content-type tables, the built-in list by name and
// the platform database read from files.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "site/fuzz/MimeTarget.h"

namespace {

// A folder of its own for the whole run, removed when the run ends.
struct RunFolder {
  std::string path;
  RunFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    path = std::string(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") +
           "/quire-mime-fuzz.XXXXXX";
    if (mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~RunFolder() { std::filesystem::remove_all(path); }
};

const std::string& DatabaseFolder() {
  static const RunFolder folder;
  return folder.path;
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
