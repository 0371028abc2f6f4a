#include "library/LibrarySearchText.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "search/PageText.h"
#include "support/Ascii.h"
#include "support/HtmlCharacters.h"

namespace quire {
namespace {

// Bytes of page text taken on either side of the match, before decoding.
constexpr std::size_t kBytesBefore = 80;
constexpr std::size_t kBytesAfter = 160;
// How far a cut moves to land on white space between words.
constexpr std::size_t kWordReach = 24;

bool IsSpaceOrControl(unsigned char byte) {
  return byte <= 0x20 || byte == 0x7F;
}

bool IsUtf8Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Moves a cut at `at` forward (or backward when `backward`) to the nearest
// white space within reach, else off the middle of a UTF-8 sequence.
std::size_t SettleCut(std::string_view text, std::size_t at, bool backward, bool utf8) {
  for (std::size_t step = 0; step < kWordReach; ++step) {
    const std::size_t probe = backward ? at - step : at + step;
    if (backward ? probe == 0 : probe >= text.size()) break;
    if (IsSpaceOrControl(static_cast<unsigned char>(text[backward ? probe - 1 : probe]))) {
      return probe;
    }
  }
  if (utf8) {
    if (backward) {
      while (at > 0 && at < text.size() &&
             IsUtf8Continuation(static_cast<unsigned char>(text[at]))) {
        --at;
      }
    } else {
      while (at < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[at]))) ++at;
    }
  }
  return at;
}

// Joins the decoded pieces, a run of white space and control characters
// made one space, none at either end; the middle piece is the match.
PageSnippet Collapsed(const std::string (&pieces)[3]) {
  PageSnippet snippet;
  bool pending_space = false;
  bool pending_in_match = false;
  bool match_started = false;
  const auto note_match = [&](std::size_t at) {
    if (!match_started) snippet.match_begin = at;
    match_started = true;
    snippet.match_length = at + 1 - snippet.match_begin;
  };
  for (int piece = 0; piece < 3; ++piece) {
    for (const char c : pieces[piece]) {
      if (IsSpaceOrControl(static_cast<unsigned char>(c))) {
        pending_space = true;
        pending_in_match = pending_in_match || piece == 1;
        continue;
      }
      if (pending_space && !snippet.text.empty()) {
        snippet.text += ' ';
        if (pending_in_match) note_match(snippet.text.size() - 1);
      }
      pending_space = false;
      pending_in_match = false;
      snippet.text += c;
      if (piece == 1) note_match(snippet.text.size() - 1);
    }
  }
  if (!match_started) snippet.match_begin = snippet.text.size();
  return snippet;
}

// The searchable text of an HTML page (the same bytes TagStripper gives),
// and where in it a tag that breaks the line (any but the inline ones) was
// removed, so that a snippet can show a space there.
std::string TextWithBreaks(std::string_view page, std::vector<std::size_t>& breaks) {
  static constexpr std::string_view kInline[] = {
      "a", "abbr", "b",     "big",  "cite",   "code",   "em",  "font", "i",  "kbd", "mark", "q",
      "s", "samp", "small", "span", "strike", "strong", "sub", "sup",  "tt", "u",   "var"};
  std::string text;
  std::size_t from = 0;
  for (std::size_t at = 0; at < page.size();) {
    if (page[at] != '<') {
      ++at;
      continue;
    }
    const std::size_t next = page.find_first_of("<>", at + 1);
    if (next == std::string_view::npos) break;
    if (page[next] == '<' || next == at + 1) {
      at = next;  // this "<" opens no tag
      continue;
    }
    text.append(page.substr(from, at - from));
    std::size_t name_begin = at + 1;
    if (name_begin < next && page[name_begin] == '/') ++name_begin;
    std::size_t name_end = name_begin;
    while (name_end < next &&
           (IsAsciiLower(AsciiLowerByte(static_cast<unsigned char>(page[name_end]))) ||
            (page[name_end] >= '0' && page[name_end] <= '9'))) {
      ++name_end;
    }
    const std::string name = AsciiLower(page.substr(name_begin, name_end - name_begin));
    if (std::find(std::begin(kInline), std::end(kInline), name) == std::end(kInline)) {
      breaks.push_back(text.size());
    }
    from = at = next + 1;
  }
  text.append(page.substr(from));
  return text;
}

}  // namespace

void AppendSearchableText(std::string_view page, PageKind kind, std::string& text) {
  const std::size_t from = text.size();
  if (kind == PageKind::kHtml) {
    TagStripper::AppendAll(page, text);
  } else {
    text.append(page);
  }
  LowerAsciiInPlace(text, from);
}

PageSnippet SnippetAround(std::string_view page, PageKind kind, std::string_view lower_phrase) {
  std::vector<std::size_t> breaks;
  const std::string text =
      kind == PageKind::kHtml ? TextWithBreaks(page, breaks) : std::string(page);
  std::string charset = kind == PageKind::kHtml ? DeclaredCharset(page) : std::string();
  if (charset.empty()) charset = IsValidUtf8(text) ? "utf-8" : "windows-1252";
  const std::string label = AsciiLower(charset);
  const bool utf8 = label == "utf-8" || label == "utf8";

  std::size_t match = std::string::npos;
  if (!lower_phrase.empty()) match = AsciiLower(text).find(lower_phrase);
  const std::size_t match_end = match == std::string::npos ? 0 : match + lower_phrase.size();
  const std::size_t begin_at = match == std::string::npos ? 0 : match;
  std::size_t begin = begin_at > kBytesBefore ? begin_at - kBytesBefore : 0;
  if (begin > 0) begin = SettleCut(text, begin, /*backward=*/false, utf8);
  if (begin > begin_at) begin = begin_at;
  std::size_t end = std::min(text.size(), match_end + kBytesAfter);
  if (end < text.size()) end = SettleCut(text, end, /*backward=*/true, utf8);
  if (end < match_end) end = match_end;

  const std::string_view view(text);
  const std::size_t bounds[4] = {begin, begin_at, match_end, end};
  std::string pieces[3];
  const auto breaks_at = [&](std::size_t at) {
    return std::binary_search(breaks.begin(), breaks.end(), at);
  };
  for (int piece = 0; piece < 3; ++piece) {
    // Each run between two breaks decoded on its own, a space between; a
    // break where the match begins or ends stays outside it.
    if (piece == 2 && breaks_at(bounds[2])) pieces[piece] += ' ';
    std::size_t from = bounds[piece];
    const auto decode = [&](std::size_t to) {
      std::string run = PageTextToUtf8(view.substr(from, to - from), charset);
      pieces[piece] += kind == PageKind::kHtml ? DecodeHtmlReferences(run) : run;
      from = to;
    };
    for (const std::size_t at : breaks) {
      if (at <= bounds[piece] || at >= bounds[piece + 1]) continue;
      decode(at);
      pieces[piece] += ' ';
    }
    decode(bounds[piece + 1]);
    if (piece == 0 && breaks_at(bounds[1])) pieces[piece] += ' ';
  }
  return Collapsed(pieces);
}

}  // namespace quire
