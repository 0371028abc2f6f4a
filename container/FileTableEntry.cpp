#include "container/FileTableEntry.h"

namespace quire {
namespace {

// The text before the next TAB of `rest` (all of it when there is none);
// `rest` keeps what follows that TAB.
std::string_view TakeField(std::string_view& rest) {
  const std::size_t tab = rest.find('\t');
  const std::string_view field = rest.substr(0, tab);
  rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
  return field;
}

}  // namespace

FileTableEntry FileTableEntry::Parse(std::string_view line) {
  FileTableEntry entry;
  const std::size_t equals = line.find('=');
  entry.name = line.substr(0, equals);
  std::string_view rest =
      equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
  entry.search_mark = TakeField(rest);
  entry.sequence_mark = TakeField(rest);
  entry.reserved = TakeField(rest);
  entry.offset = TakeField(rest);
  return entry;
}

}  // namespace quire
