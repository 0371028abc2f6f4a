// libFuzzer target: any page and phrase through a search. The first byte
// gives the phrase's length (at most 15), the phrase follows, the rest is
// the page, searched once as HTML and once as plain text. The title is also
// checked against the title expression run the ordinary, unanchored way,
// which must always agree with the shortcut the engine takes; the tag
// stripper against the tag expression; and the quick look at a page
// against working out its text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "search/PageText.h"
#include "search/SearchExpressions.h"
#include "search/SearchRun.h"
#include "support/Ascii.h"
#include "support/ByteMarks.h"
#include "support/Windows1252.h"

namespace {

class OnePageSource : public quire::SearchSource {
 public:
  OnePageSource(std::string name, std::string_view page)
      : table_{std::move(name) + "=*\t\t\t0"}, page_(page) {}
  const std::vector<std::string>& FileTable() const override { return table_; }
  std::optional<std::size_t> FindFileTableLine(std::string_view) const override { return 0; }
  std::string_view ServedBytes(const std::string&, quire::MemoryStream& scratch) override {
    scratch.Clear();
    return page_;
  }

 private:
  std::vector<std::string> table_;
  std::string_view page_;
};

std::optional<std::string> UnanchoredTitle(std::string_view page) {
  static pcre2_code* const code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(quire::kTitleExpression.data()),
                         quire::kTitleExpression.size(), PCRE2_CASELESS | PCRE2_DOTALL, &error,
                         &offset, nullptr);
  }();
  static pcre2_match_data* const match = pcre2_match_data_create_from_pattern(code, nullptr);
  static pcre2_match_context* const context = [] {
    pcre2_match_context* made = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(made, UINT32_MAX);
    return made;
  }();
  const int found = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(), 0, 0,
                                match, context);
  if (found < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
  return std::string(page.substr(ovector[2], ovector[3] - ovector[2]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t phrase_size = std::min<std::size_t>(input[0] & 0x0F, size - 1);
  const std::string_view phrase = input.substr(1, phrase_size);
  const std::string_view page = input.substr(1 + phrase_size);

  auto expressions = quire::SearchExpressions::Create();
  if (!expressions.ok()) __builtin_trap();
  auto title = (*expressions)->FindTitle(page);
  if (!title.ok()) __builtin_trap();
  const std::optional<std::string> ours =
      *title ? std::optional<std::string>(std::string(**title)) : std::nullopt;
  if (ours != UnanchoredTitle(page)) __builtin_trap();

  std::string text;
  if (!(*expressions)->AppendWithoutTags(page, text).ok()) __builtin_trap();
  if (text.size() > page.size()) __builtin_trap();
  std::string stripped;
  quire::TagStripper::AppendAll(page, stripped);
  if (stripped != text) __builtin_trap();

  // The quick look at the page, every vector width, against the text itself.
  const std::string lower_phrase = quire::AsciiLower(phrase);
  for (quire::PageKind kind : {quire::PageKind::kHtml, quire::PageKind::kOtherText}) {
    quire::PhraseTest test(lower_phrase);
    const bool holds = test.HoldsInText(page, kind, 7);
    quire::ForEachMarkingWidth([&](const char*) {
      if (test.Holds(page, kind) != holds) __builtin_trap();
    });
  }

  for (const char* name : {"book/page.htm", "book/page.txt"}) {
    OnePageSource source(name, page);
    const quire::SearchOutcome outcome = quire::SearchBook(source, phrase);
    if (outcome.End != quire::SearchEnd::kCompleted) __builtin_trap();
    if (outcome.Entries.size() > 1) __builtin_trap();
  }
  return 0;
}
