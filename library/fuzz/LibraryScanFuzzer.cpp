// libFuzzer target: one file of a watched folder, added to the library and
// scanned (library/fuzz/LibraryScanTarget.h says what is checked).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "library/fuzz/LibraryScanTarget.h"
#include "support/fuzz/RunFolder.h"

namespace {

struct Run {
  quire::fuzz::RunFolder folder{"quire-library-scan-fuzz"};
  std::string books = folder.path() + "/books";
  std::unique_ptr<quire::LibraryDatabase> library;

  Run() {
    std::filesystem::create_directory(books);
    auto opened = quire::LibraryDatabase::Open(folder.path() + "/library.sqlite3");
    if (!opened.ok()) std::abort();
    library = std::move(opened).value();
  }
};

// A folder and a database of its own for the whole run, removed when the
// run ends (a static object's destructor).
Run& TheRun() {
  static Run run;
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Run& run = TheRun();
  const std::string problem = quire::fuzz::CheckLibraryScan(
      std::string_view(reinterpret_cast<const char*>(data), size), run.books, *run.library);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
