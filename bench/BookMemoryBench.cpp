// The reader's memory of books in the library database: Load of the limit
// of 1,000 books (what each reader does once after its book is open) and
// one Update remembering one book (what it does when it closes), against a
// database in a fresh temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "state/BookMemory.h"

namespace {

namespace fs = std::filesystem;

quire::RememberedBook MadeUp(std::size_t index) {
  quire::RememberedBook book;
  book.key = {"made-up-" + std::to_string(index), 1000 + index};
  book.path = "/home/reader/books/book-" + std::to_string(index) + ".exe";
  book.title = "Book " + std::to_string(index);
  book.last_page = "eapp://book/chapter-" + std::to_string(index) + ".htm";
  book.last_page_title = "Chapter " + std::to_string(index);
  book.text_size = 3;
  book.window = quire::WindowPlacement{40, 30, 900, 700, false, 1};
  book.sequence_position = 4;
  return book;
}

// A database holding the limit of remembered books, removed with it.
class FullMemory {
 public:
  FullMemory() {
    std::string pattern = (fs::temp_directory_path() / "quire-memory-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    quire::BookMemory memory;
    for (std::size_t i = 0; i < quire::kMaxRememberedBooks; ++i) memory.Remember(MadeUp(i));
    if (!memory.Save(File()).ok()) std::abort();
  }
  ~FullMemory() { fs::remove_all(folder_); }
  std::string File() const { return (folder_ / "library.sqlite3").string(); }

 private:
  fs::path folder_;
};

void BM_LoadThousandBooks(benchmark::State& state) {
  const FullMemory memory;
  for (auto _ : state) {
    quire::BookMemory::Loaded loaded = quire::BookMemory::Load(memory.File());
    if (!loaded.problem.ok() || loaded.memory.Find({"made-up-500", 1500}) == nullptr) {
      state.SkipWithError("not loaded");
    }
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadThousandBooks)->Unit(benchmark::kMillisecond);

void BM_UpdateRememberingOneBook(benchmark::State& state) {
  const FullMemory memory;
  std::size_t next = 0;
  for (auto _ : state) {
    const quire::RememberedBook book = MadeUp(next++ % quire::kMaxRememberedBooks);
    const quire::BookMemory::Updated updated = quire::BookMemory::Update(
        memory.File(), [&book](quire::BookMemory& now) { now.Remember(book); });
    if (!updated.saved.ok()) state.SkipWithError("not saved");
  }
}
BENCHMARK(BM_UpdateRememberingOneBook)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
