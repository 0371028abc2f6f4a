#include "search/SearchExpressions.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "support/CaselessFind.h"
#include "support/Pcre2.h"

namespace quire {
namespace {

using pcre::Code;
using pcre::JitStack;
using pcre::MatchContext;
using pcre::MatchData;

constexpr std::uint32_t kModifiers = PCRE2_CASELESS | PCRE2_DOTALL;

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
    return "PCRE2 error " + std::to_string(code);
  }
  return std::string(reinterpret_cast<const char*>(buffer));
}

Result<Code> Compile(std::string_view pattern, std::uint32_t options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                          &error, &offset, nullptr));
  if (!code) {
    return Status::Error("The search expression " + std::string(pattern) +
                         " does not compile: " + PcreMessage(error));
  }
  return code;
}

}  // namespace

struct SearchExpressions::Compiled {
  Code title;
  Code tags;
  MatchData title_match;
  MatchData tag_match;
  MatchContext context;
  JitStack jit_stack;
  bool jit = false;

  int Match(const pcre2_code* code, std::string_view subject, std::size_t start,
            pcre2_match_data* match) const {
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    if (jit) return pcre2_jit_match(code, bytes, subject.size(), start, 0, match, context.get());
    return pcre2_match(code, bytes, subject.size(), start, 0, match, context.get());
  }
};

Result<std::unique_ptr<SearchExpressions>> SearchExpressions::Create() {
  auto compiled = std::make_unique<Compiled>();
  // The title expression is compiled anchored and tried at the first
  // "<title" only. Unanchored it would go on to try every later "<title"
  // after a failure, each try scanning to the page's end: quadratic time.
  // Those later tries cannot succeed when the first fails (the leading ".*"
  // of the first try can take in anything a later try's could), so the
  // result is the same.
  auto title = Compile(kTitleExpression, kModifiers | PCRE2_ANCHORED);
  if (!title.ok()) return title.status();
  auto tags = Compile(kTagExpression, kModifiers);
  if (!tags.ok()) return tags.status();
  compiled->title = std::move(title.value());
  compiled->tags = std::move(tags.value());

  compiled->title_match.reset(pcre2_match_data_create_from_pattern(compiled->title.get(), nullptr));
  compiled->tag_match.reset(pcre2_match_data_create_from_pattern(compiled->tags.get(), nullptr));
  compiled->context.reset(pcre2_match_context_create(nullptr));
  if (!compiled->title_match || !compiled->tag_match || !compiled->context) {
    return Status::Error("Out of memory while preparing the search");
  }
  // Both expressions run in linear time (see above; "[^<>]+" before a "<"
  // or ">" never backtracks), so the backtracking limit only stands in the
  // way of a large page: lift it.
  pcre2_set_match_limit(compiled->context.get(), UINT32_MAX);

  // Without JIT support (or memory for it) the interpreter gives the same
  // results, more slowly.
  compiled->jit = pcre2_jit_compile(compiled->title.get(), PCRE2_JIT_COMPLETE) == 0 &&
                  pcre2_jit_compile(compiled->tags.get(), PCRE2_JIT_COMPLETE) == 0;
  if (compiled->jit) {
    compiled->jit_stack.reset(pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr));
    if (compiled->jit_stack) {
      pcre2_jit_stack_assign(compiled->context.get(), nullptr, compiled->jit_stack.get());
    }
  }
  return std::unique_ptr<SearchExpressions>(new SearchExpressions(std::move(compiled)));
}

SearchExpressions::SearchExpressions(std::unique_ptr<Compiled> compiled)
    : compiled_(std::move(compiled)) {}

SearchExpressions::~SearchExpressions() = default;

bool SearchExpressions::UsesJit() const {
  return compiled_->jit;
}

std::size_t FindTitleTagStart(std::string_view page) {
  return FindIgnoringAsciiCase(page, "<title");
}

std::size_t TitleMatchEnd(std::string_view page) {
  constexpr std::string_view kEndTag = "</title";
  const std::size_t last_bracket = page.rfind('>');
  if (last_bracket == std::string_view::npos || last_bracket < kEndTag.size()) {
    return std::string_view::npos;
  }
  // The last "</title" that still has a ">" after its name lies within this
  // part. The title end tag usually comes early in a page, so the page is
  // read forwards for the rare "</title", not backwards through every "<".
  const std::string_view candidates = page.substr(0, last_bracket);
  std::size_t last = std::string_view::npos;
  for (std::size_t at = FindIgnoringAsciiCase(candidates, kEndTag); at != std::string_view::npos;
       at = FindIgnoringAsciiCase(candidates, kEndTag, at + 1)) {
    last = at;
  }
  if (last == std::string_view::npos) return std::string_view::npos;
  return page.find('>', last + kEndTag.size()) + 1;
}

Result<std::optional<std::string_view>> SearchExpressions::FindTitle(std::string_view page) {
  const std::size_t start = FindTitleTagStart(page);
  if (start == std::string_view::npos) return std::optional<std::string_view>();
  const std::size_t end = TitleMatchEnd(page);
  if (end == std::string_view::npos || end <= start) return std::optional<std::string_view>();
  pcre2_match_data* match = compiled_->title_match.get();
  const int found = compiled_->Match(compiled_->title.get(), page.substr(0, end), start, match);
  if (found == PCRE2_ERROR_NOMATCH) return std::optional<std::string_view>();
  if (found < 0) return Status::Error("The page title could not be matched: " + PcreMessage(found));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
  return std::optional<std::string_view>(page.substr(ovector[2], ovector[3] - ovector[2]));
}

Status SearchExpressions::AppendWithoutTags(std::string_view page, std::string& text) {
  pcre2_match_data* match = compiled_->tag_match.get();
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
  std::size_t kept_from = 0;
  while (kept_from < page.size()) {
    const int found = compiled_->Match(compiled_->tags.get(), page, kept_from, match);
    if (found == PCRE2_ERROR_NOMATCH) break;
    if (found < 0)
      return Status::Error("The page's tags could not be matched: " + PcreMessage(found));
    // Every match holds at least three characters, so the next search
    // starts further on.
    text.append(page, kept_from, ovector[0] - kept_from);
    kept_from = ovector[1];
  }
  if (kept_from < page.size()) text.append(page, kept_from);
  return Status::Ok();
}

}  // namespace quire
