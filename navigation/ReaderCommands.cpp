/*
 * Maps toolbar tags and "ebook:" URLs to reader commands through two constant tables searched in
 * order, and splits bookmark lines into fields. ClassifyCommandUrl tries the exact command URLs
 * before the prefix rewrite, so a command URL is never rewritten.
 */
#include "navigation/ReaderCommands.h"

#include <algorithm>
#include <array>
#include <utility>

#include "support/TextFields.h"

namespace quire {
namespace {

struct TaggedCommand {
  std::int32_t tag;
  ReaderCommand command;
};

// Tag 10 has no entry, so it and any tag outside 0..11 give nothing.
constexpr std::array kToolbarTags = {
    TaggedCommand{0, ReaderCommand::kBack},    TaggedCommand{1, ReaderCommand::kNext},
    TaggedCommand{2, ReaderCommand::kRefresh}, TaggedCommand{3, ReaderCommand::kHome},
    TaggedCommand{4, ReaderCommand::kStop},    TaggedCommand{5, ReaderCommand::kFontSizeMenu},
    TaggedCommand{6, ReaderCommand::kPrint},   TaggedCommand{7, ReaderCommand::kBookmarkMenu},
    TaggedCommand{8, ReaderCommand::kSearch},  TaggedCommand{9, ReaderCommand::kAbout},
    TaggedCommand{11, ReaderCommand::kExit},
};

struct NamedCommand {
  std::string_view url;
  ReaderCommand command;
};

// Tested in this order; "ferfesh" is the stored spelling of the refresh
// command and the only one recognised.
constexpr std::array kCommandUrls = {
    NamedCommand{"ebook:exit", ReaderCommand::kExit},
    NamedCommand{"ebook:back", ReaderCommand::kBack},
    NamedCommand{"ebook:next", ReaderCommand::kNext},
    NamedCommand{"ebook:ferfesh", ReaderCommand::kRefresh},
    NamedCommand{"ebook:home", ReaderCommand::kHome},
    NamedCommand{"ebook:print", ReaderCommand::kPrint},
};

constexpr std::string_view kEbookPrefix = "ebook:";
constexpr std::string_view kBookAddress = "eapp://book/";

}  // namespace

std::optional<ReaderCommand> CommandForToolbarTag(std::int32_t tag) {
  const auto found = std::find_if(kToolbarTags.begin(), kToolbarTags.end(),
                                  [tag](const TaggedCommand& entry) { return entry.tag == tag; });
  if (found == kToolbarTags.end()) return std::nullopt;
  return found->command;
}

CommandUrl ClassifyCommandUrl(std::string_view url) {
  for (const NamedCommand& entry : kCommandUrls) {
    if (url == entry.url) return {CommandUrlKind::kCommand, entry.command, std::string(url)};
  }
  if (url.starts_with(kEbookPrefix)) {
    std::string rewritten(kBookAddress);
    rewritten += url.substr(kEbookPrefix.size());
    return {CommandUrlKind::kRewritten, ReaderCommand::kExit, std::move(rewritten)};
  }
  // Matching is case-sensitive, so "EBOOK:exit" passes through untouched.
  return {CommandUrlKind::kPassThrough, ReaderCommand::kExit, std::string(url)};
}

bool Bookmark::HasTarget() const {
  return std::any_of(target.begin(), target.end(), [](char c) {
    // Only the six ASCII white-space characters count as blank. Any other byte, a high one
    // included, makes a target.
    return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v');
  });
}

Bookmark ParseBookmark(std::string_view line) {
  // The line is copied because FetchField is given a mutable string. The three calls read the
  // target, the caption and the mark, in that order.
  std::string rest(line);
  Bookmark bookmark;
  bookmark.target = FetchField(rest, "\t");
  bookmark.caption = FetchField(rest, "\t");
  // Any non-empty third field, even "0", marks a new window.
  bookmark.new_window = !FetchField(rest, "\t").empty();
  return bookmark;
}

}  // namespace quire
