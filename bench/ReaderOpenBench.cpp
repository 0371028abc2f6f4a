// Opening a large book in the reader core: ReaderCore::Open on a book of
// 100,000 files (named as quire_make_large_book names them), its container
// part alone, the old way of standing up one site file per file-table line
// for comparison, Open followed by the home page's lookup and serving, and
// one lookup in the opened book.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "container/BookContainer.h"
#include "container/BookWriter.h"
#include "container/FileTableEntry.h"
#include "reader/ReaderCore.h"
#include "support/TextFields.h"

namespace quire {
namespace {

// A book of `count` small pages in a temporary file, removed at exit.
class LargeBookFile {
 public:
  explicit LargeBookFile(std::size_t count) {
    std::vector<StoredFile> files;
    files.reserve(count);
    char name[64];
    for (std::size_t i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "book/section%03zu/page%06zu.htm", i / 1000, i);
      files.push_back({name, "<p>The quick brown fox jumps over the lazy dog.</p>", "*", "*", ""});
    }
    BookSettings settings;
    settings.Title = "Large book";
    settings.BookId = "0000000000000001";
    auto bytes = BuildBookExecutable(files, settings);
    if (!bytes.ok()) throw std::runtime_error(bytes.status().message());
    path_ = (std::filesystem::temp_directory_path() /
             ("quire-reader-open-bench-" + std::to_string(::getpid()) + ".exe"))
                .string();
    std::ofstream(path_, std::ios::binary) << *bytes;
  }
  ~LargeBookFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const LargeBookFile& Book() {
  static const LargeBookFile book(100000);
  return book;
}

void BM_ReaderCoreOpen(benchmark::State& state) {
  const std::string& path = Book().path();
  for (auto _ : state) {
    auto core = ReaderCore::Open(path);
    if (!core.ok()) state.SkipWithError(core.status().message().c_str());
    benchmark::DoNotOptimize(core);
  }
}
BENCHMARK(BM_ReaderCoreOpen)->Unit(benchmark::kMillisecond);

// What Open spends in the container: the mapping, the settings area with the
// file table (left in the container, as Open reads it) and its name index,
// and the tail block.
void BM_ContainerOpenAndSettings(benchmark::State& state) {
  const std::string& path = Book().path();
  for (auto _ : state) {
    auto container = BookContainer::Open(path);
    BookSettings settings;
    if (!container.ok() ||
        !(*container)
             ->ReadSettings(settings, BookContainer::FileTableCopy::kLeaveInContainer)
             .ok() ||
        !(*container)->ReadTailBlock(settings).ok()) {
      state.SkipWithError("cannot open the book");
    }
    benchmark::DoNotOptimize(settings);
  }
}
BENCHMARK(BM_ContainerOpenAndSettings)->Unit(benchmark::kMillisecond);

// Open as it was before site files were made on first use: the file table
// copied into the settings and one site file per line. The reference for
// BM_ReaderCoreOpen.
void BM_OpenWithOneSiteFilePerLine(benchmark::State& state) {
  const std::string& path = Book().path();
  for (auto _ : state) {
    auto container = BookContainer::Open(path);
    BookSettings settings;
    if (!container.ok() || !(*container)->ReadSettings(settings).ok() ||
        !(*container)->ReadTailBlock(settings).ok()) {
      state.SkipWithError("cannot open the book");
    }
    const ServeFunction serve = [](const std::string&, const std::string&, std::string&,
                                   std::unique_ptr<MemoryStream>&) {};
    VirtualSite site;
    site.WebSiteFiles().Reserve(settings.FileTable.size());
    for (const std::string& line : settings.FileTable) {
      SiteFile& file = site.WebSiteFiles().Add();
      file.SetVirtualName(std::string(FileTableName(line)));
      file.SetOnServe(serve);
    }
    benchmark::DoNotOptimize(site.WebSiteFiles().Count());
  }
}
BENCHMARK(BM_OpenWithOneSiteFilePerLine)->Unit(benchmark::kMillisecond);

// Open, then what the first request does: find the home page's site file
// and serve it.
void BM_ReaderCoreOpenAndServeHomePage(benchmark::State& state) {
  const std::string& path = Book().path();
  for (auto _ : state) {
    auto core = ReaderCore::Open(path);
    if (!core.ok()) {
      state.SkipWithError(core.status().message().c_str());
      break;
    }
    SiteFile* file = FindSiteFile(&(*core)->Site(), (*core)->HomePage());
    if (file == nullptr || !file->OnServe()) {
      state.SkipWithError("no home page");
      break;
    }
    std::string type;
    auto content = std::make_unique<MemoryStream>();
    file->OnServe()((*core)->HomePage(), "", type, content);
    benchmark::DoNotOptimize(content->Size());
  }
}
BENCHMARK(BM_ReaderCoreOpenAndServeHomePage)->Unit(benchmark::kMillisecond);

// One lookup in the opened book's site, the last file in upper case: the
// per-request cost of finding a file through the container's name index.
void BM_FindSiteFileInOpenedBook(benchmark::State& state) {
  auto core = ReaderCore::Open(Book().path());
  if (!core.ok()) {
    state.SkipWithError(core.status().message().c_str());
    return;
  }
  const std::string wanted = "BOOK/SECTION099/PAGE099999.HTM";
  for (auto _ : state) benchmark::DoNotOptimize(FindSiteFile(&(*core)->Site(), wanted));
}
BENCHMARK(BM_FindSiteFileInOpenedBook);

}  // namespace
}  // namespace quire
