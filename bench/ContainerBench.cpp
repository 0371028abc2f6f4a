// ReadFileBytes against a plain memcpy of the same sizes: serving a stored
// file should cost one name lookup and one bounded copy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "container/BookContainer.h"
#include "container/BookWriter.h"

namespace {

using namespace quire;

constexpr int kLargeFiles = 8;      // the benchmark cycles through these
constexpr int kSmallFiles = 10000;  // so the lookup runs in a realistic table

struct Book {
  std::unique_ptr<BookContainer> container;
  std::vector<std::string> names;
};

Book MakeBook(std::size_t size) {
  std::vector<StoredFile> files;
  Book book;
  for (int i = 0; i < kSmallFiles; ++i) {
    files.push_back({"book/small/page" + std::to_string(i) + ".htm", "<p>small</p>", "*", "*", ""});
  }
  for (int i = 0; i < kLargeFiles; ++i) {
    // Each name starts with "book/large/", so index 5 is the "l" that MakeBook later turns to "L",
    // giving for example book/Large/File3.htm.
    book.names.push_back("book/large/File" + std::to_string(i) + ".htm");
    // Each large file is `size` bytes of one letter, 'a' for the first through 'h' for the eighth,
    // so no two sources share content.
    files.push_back(
        {book.names.back(), std::string(size, static_cast<char>('a' + i)), "*", "*", ""});
  }
  auto bytes = BuildBookExecutable(files, BookSettings());
  auto container = BookContainer::Open(MemoryBytes(std::move(bytes).value()));
  book.container = std::move(container).value();
  BookSettings settings;
  (void)book.container->ReadSettings(settings);
  // Look names up in another letter case, as browsers' requests may.
  for (auto& name : book.names) name[5] = 'L';
  return book;
}

// The output is reserved to the full file size before timing starts, and each iteration clears it
// and reads the next large file by its case-changed name.
void BM_ReadFileBytes(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Book book = MakeBook(size);
  MemoryStream output;
  output.Reserve(size);
  int next = 0;
  for (auto _ : state) {
    output.Clear();
    if (!book.container->ReadFileBytes(book.names[next], output).ok()) state.SkipWithError("read");
    benchmark::DoNotOptimize(output.Data().data());
    // Cycles 0 to 7, so each read takes a different file from the one before.
    next = (next + 1) % kLargeFiles;
  }
  // Throughput is iterations times file size; for example, 1,000 iterations at 64 KiB give
  // 65,536,000 bytes, which lines up with BM_Memcpy's rows.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Uses the same eight distinct sources and the same cycling as BM_ReadFileBytes, so the only
// difference is the container's lookup and checks.
void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> sources;
  for (int i = 0; i < kLargeFiles; ++i) sources.emplace_back(size, static_cast<char>('a' + i));
  std::string target(size, '\0');
  int next = 0;
  for (auto _ : state) {
    std::memcpy(target.data(), sources[next].data(), size);
    benchmark::DoNotOptimize(target.data());
    // Makes the copy's writes count as observed, so the memcpy cannot be dropped.
    benchmark::ClobberMemory();
    next = (next + 1) % kLargeFiles;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Sizes are 1 KiB, 64 KiB, 1 MiB and 16 MiB, and both benchmarks take the same list so their
// results pair up.
BENCHMARK(BM_ReadFileBytes)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_Memcpy)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
