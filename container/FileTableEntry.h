// One line of a book's file table, read in place:
//
//   <name>=<SearchMark>\t<SequenceMark>\t<reserved>\t<FileOffset>
//
// The name runs to the first "=" (the whole line when there is none); the
// value's fields are TAB-separated, a missing field is empty, and a field
// ends at the next TAB, so text after a fifth TAB belongs to no field. Every
// part of the reader that looks at a file-table line reads it through this
// type; the views point into the line, which must outlive the entry.
#pragma once

#include <string_view>

namespace quire {

struct FileTableEntry {
  std::string_view name;
  std::string_view search_mark;    // non-empty: the full-text search looks at the file
  std::string_view sequence_mark;  // non-empty: the page takes part in "next"/"back"
  std::string_view reserved;
  std::string_view offset;  // FileOffset as written: decimal digits, maybe signed

  static FileTableEntry Parse(std::string_view line);

  bool Searched() const { return !search_mark.empty(); }
  bool InSequence() const { return !sequence_mark.empty(); }
};

// The name part of a file-table line alone (FileTableEntry::Parse(line).name
// without reading the fields), for the lookups that need nothing else.
inline std::string_view FileTableName(std::string_view line) {
  return line.substr(0, line.find('='));
}

}  // namespace quire
