// Page serving: ProducePage on HTML pages of 100 KB, 1 MB and 10 MB, plain,
// with page-variable markers and with movie parameters, against copying the
// same bytes once. Time per byte must stay flat as pages grow.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "container/BookWriter.h"
#include "reader/ReaderCore.h"

namespace quire {
namespace {

enum class PageKind { kPlain, kVariables, kMovies };

// An HTML page of `size` bytes: paragraphs of text, with a marker or a movie
// parameter every 4 KB for the richer kinds.
std::string MakePage(std::size_t size, PageKind kind) {
  std::string page = "<html><head><title>Bench</title></head><body>";
  const std::string paragraph = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
  std::size_t next_special = 4096;
  while (page.size() < size) {
    page += paragraph;
    if (page.size() >= next_special) {
      next_special += 4096;
      if (kind == PageKind::kVariables) page += "<%title%> and <%Author%>";
      if (kind == PageKind::kMovies) page += "<param name=movie value=clip.swf>";
    }
  }
  page.resize(size);
  return page;
}

class BookFixture {
 public:
  BookFixture(const std::string& page, PageKind kind) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quire-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    BookSettings settings;
    settings.BookId = "BENCH";
    // The plain page is served as books without page variables are.
    if (kind != PageKind::kPlain) {
      for (int i = 0; i < 10; ++i)
        settings.PageVariables.push_back("var" + std::to_string(i) + "=x");
      settings.PageVariables.push_back("title=Spring");
      settings.PageVariables.push_back("author=Someone");
    }
    auto bytes = BuildBookExecutable({{"book/page.htm", page, "*", "*", ""},
                                      {"book/clip.swf", std::string(1000, 'S'), "", "", ""}},
                                     settings);
    if (!bytes.ok()) throw std::runtime_error(bytes.status().message());
    const auto path = folder_ / "bench.exe";
    std::ofstream(path, std::ios::binary) << *bytes;
    ReaderOptions options;
    options.temp_root = folder_.string();
    auto core = ReaderCore::Open(path.string(), options);
    if (!core.ok()) throw std::runtime_error(core.status().message());
    core_ = std::move(core.value());
  }
  ~BookFixture() {
    core_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ReaderCore& core() { return *core_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ReaderCore> core_;
};

void BM_ProducePage(benchmark::State& state, PageKind kind) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  BookFixture fixture(MakePage(size, kind), kind);
  for (auto _ : state) {
    MemoryStream output;
    fixture.core().ProducePage("book/page.htm", output);
    benchmark::DoNotOptimize(output.Data().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The floor: the page's bytes copied once into a fresh buffer.
void BM_CopyOnce(benchmark::State& state) {
  const std::string page = MakePage(static_cast<std::size_t>(state.range(0)), PageKind::kPlain);
  for (auto _ : state) {
    std::string copy(page.size(), '\0');
    std::memcpy(copy.data(), page.data(), page.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

constexpr std::int64_t k100K = 100 << 10, k1M = 1 << 20, k10M = 10 << 20;

BENCHMARK(BM_CopyOnce)->Arg(k100K)->Arg(k1M)->Arg(k10M);
BENCHMARK_CAPTURE(BM_ProducePage, plain, PageKind::kPlain)->Arg(k100K)->Arg(k1M)->Arg(k10M);
BENCHMARK_CAPTURE(BM_ProducePage, variables, PageKind::kVariables)->Arg(k100K)->Arg(k1M)->Arg(k10M);
BENCHMARK_CAPTURE(BM_ProducePage, movies, PageKind::kMovies)->Arg(k100K)->Arg(k1M)->Arg(k10M);

}  // namespace
}  // namespace quire
