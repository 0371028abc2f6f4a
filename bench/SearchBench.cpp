// The full-text search on single pages of 100 KB, 1 MB and 10 MB: a run's
// time per byte should not grow with the page (no quadratic step), for
// ordinary HTML, for pages built to make a regex engine retry, and for plain
// text. The page is produced from memory, as the container would copy it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "search/PageText.h"
#include "search/SearchExpressions.h"
#include "search/SearchRun.h"
#include "support/CaselessFind.h"

namespace quire {
namespace {

class OnePageSource : public SearchSource {
 public:
  OnePageSource(const std::string& name, std::string page)
      : table_{name + "=*\t*\t\t0"}, page_(std::move(page)) {}
  const std::vector<std::string>& FileTable() const override { return table_; }
  std::optional<std::size_t> FindFileTableLine(std::string_view) const override { return 0; }
  std::string_view ServedBytes(const std::string&, MemoryStream& scratch) override {
    scratch.Clear();
    return page_;
  }

 private:
  std::vector<std::string> table_;
  std::string page_;
};

// HTML shaped like generated documentation: about one tag per 24 bytes.
std::string DocumentationPage(std::size_t size) {
  std::string page = "<html><head><title>Built-in Functions</title></head><body>\n";
  const std::string paragraph =
      "<p>The <code class=\"docutils literal\"><span class=\"pre\">iter()</span></code> "
      "function returns an <a class=\"reference internal\" href=\"#iterator\">iterator</a> "
      "object; see <em>Iterator Types</em> for details.</p>\n";
  while (page.size() < size) page += paragraph;
  page.resize(size);
  return page;
}

// Every "<title" starts a try that reads to the page's end, and no "</title"
// ends one.
std::string RepeatedTitleTags(std::size_t size) {
  std::string page;
  while (page.size() < size) page += "<title>";
  return page;
}

// Every tag follows a beginning of the phrase searched for, and the rest
// of the phrase never follows the tag: the quick look's worst case.
std::string NearMisses(std::size_t size) {
  std::string page;
  while (page.size() < size) page += "zqxjkvb<i>zqxjkv ";
  return page;
}

// Every "<" starts a tag that never closes.
std::string OpenBrackets(std::size_t size) {
  return std::string(size, '<');
}

std::string PlainText(std::size_t size) {
  std::string text;
  while (text.size() < size)
    text += "Return an iterator object. The first argument is interpreted. ";
  text.resize(size);
  return text;
}

void RunSearch(benchmark::State& state, const std::string& name, std::string page) {
  const std::size_t size = page.size();
  OnePageSource source(name, std::move(page));
  for (auto _ : state) {
    SearchOutcome outcome = SearchBook(source, "zqxjkvbw");
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_SearchDocumentationPage(benchmark::State& state) {
  RunSearch(state, "book/page.htm", DocumentationPage(static_cast<std::size_t>(state.range(0))));
}
void BM_SearchRepeatedTitleTags(benchmark::State& state) {
  RunSearch(state, "book/page.htm", RepeatedTitleTags(static_cast<std::size_t>(state.range(0))));
}
void BM_SearchOpenBrackets(benchmark::State& state) {
  RunSearch(state, "book/page.htm", OpenBrackets(static_cast<std::size_t>(state.range(0))));
}
void BM_SearchNearMisses(benchmark::State& state) {
  RunSearch(state, "book/page.htm", NearMisses(static_cast<std::size_t>(state.range(0))));
}
void BM_SearchPlainText(benchmark::State& state) {
  RunSearch(state, "book/notes.txt", PlainText(static_cast<std::size_t>(state.range(0))));
}

// The two expressions alone on the documentation page.
void BM_FindTitle(benchmark::State& state) {
  const std::string page = DocumentationPage(static_cast<std::size_t>(state.range(0)));
  auto expressions = SearchExpressions::Create();
  for (auto _ : state) benchmark::DoNotOptimize((*expressions)->FindTitle(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
void BM_RemoveTags(benchmark::State& state) {
  const std::string page = DocumentationPage(static_cast<std::size_t>(state.range(0)));
  auto expressions = SearchExpressions::Create();
  std::string text;
  for (auto _ : state) {
    text.clear();
    benchmark::DoNotOptimize((*expressions)->AppendWithoutTags(page, text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The tag stripper that stands for the expression when a page's text is
// worked out (checked equal to it here, so both timings do the same work).
void BM_StripTags(benchmark::State& state) {
  const std::string page = DocumentationPage(static_cast<std::size_t>(state.range(0)));
  auto expressions = SearchExpressions::Create();
  std::string expected, text;
  (void)(*expressions)->AppendWithoutTags(page, expected);
  TagStripper::AppendAll(page, text);
  if (text != expected) {
    state.SkipWithError("the stripper differs from the tag expression");
    return;
  }
  for (auto _ : state) {
    text.clear();
    TagStripper::AppendAll(page, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The quick look alone (no hit, so the whole page is read), and the text
// worked out in pieces for comparison.
void BM_LookAtPage(benchmark::State& state) {
  const std::string page = DocumentationPage(static_cast<std::size_t>(state.range(0)));
  PhraseTest test("zqxjkvbw");
  for (auto _ : state) benchmark::DoNotOptimize(test.Holds(page, PageKind::kHtml));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
void BM_HoldsInText(benchmark::State& state) {
  const std::string page = DocumentationPage(static_cast<std::size_t>(state.range(0)));
  PhraseTest test("zqxjkvbw");
  for (auto _ : state) benchmark::DoNotOptimize(test.HoldsInText(page, PageKind::kHtml));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The caseless find alone, as page production's "<param" check runs it: no
// hit, so the whole page is read.
void BM_CaselessFind(benchmark::State& state) {
  const std::string page = DocumentationPage(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FindIgnoringAsciiCase(page, "<param"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

#define QUIRE_PAGE_SIZES \
  ->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_SearchDocumentationPage) QUIRE_PAGE_SIZES;
BENCHMARK(BM_SearchRepeatedTitleTags) QUIRE_PAGE_SIZES;
BENCHMARK(BM_SearchOpenBrackets) QUIRE_PAGE_SIZES;
BENCHMARK(BM_SearchNearMisses) QUIRE_PAGE_SIZES;
BENCHMARK(BM_SearchPlainText) QUIRE_PAGE_SIZES;
BENCHMARK(BM_FindTitle) QUIRE_PAGE_SIZES;
BENCHMARK(BM_RemoveTags) QUIRE_PAGE_SIZES;
BENCHMARK(BM_StripTags) QUIRE_PAGE_SIZES;
BENCHMARK(BM_LookAtPage) QUIRE_PAGE_SIZES;
BENCHMARK(BM_HoldsInText) QUIRE_PAGE_SIZES;
BENCHMARK(BM_CaselessFind) QUIRE_PAGE_SIZES;

}  // namespace
}  // namespace quire
