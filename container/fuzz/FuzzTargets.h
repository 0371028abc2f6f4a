// What the container's fuzz targets run, shared with the test that replays
// the inputs they found (container/tests/FuzzRegressionTest.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/BookContainer.h"
#include "container/BookWriter.h"
#include "container/FileTableEntry.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire::fuzz {

// Every file-table line lies on the chain of lines that share its name
// (FindFileTableLine, then FindNextFileTableLine), which runs in table order
// through lines of that name only; a broken chain stops the run. Quadratic
// in the lines of one name, which fuzz inputs keep small.
inline void CheckNameChains(const BookContainer& container) {
  const std::vector<std::string_view>& lines = container.FileTableViews();
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const std::string_view name = FileTableName(lines[line]);
    std::optional<std::size_t> at = container.FindFileTableLine(name);
    while (at && *at < line) {
      const std::optional<std::size_t> next = container.FindNextFileTableLine(*at);
      if (next && (*next <= *at || !EqualsIgnoringCase1252(FileTableName(lines[*next]), name))) {
        __builtin_trap();
      }
      at = next;
    }
    if (at != line) __builtin_trap();
  }
}

// Opens `file` as a book executable and reads everything it offers; returns
// every error met on the way.
inline std::vector<Status> ReadWholeBook(std::string file) {
  std::vector<Status> errors;
  auto container = BookContainer::Open(MemoryBytes(std::move(file)));
  if (!container.ok()) {
    errors.push_back(container.status());
    return errors;
  }
  auto note = [&errors](Status status) {
    if (!status.ok()) errors.push_back(std::move(status));
  };
  BookSettings settings;
  note((*container)->ReadSettings(settings));
  CheckNameChains(**container);
  note((*container)->ReadTailBlock(settings));
  for (const std::string& line : (*container)->FileTable()) {
    MemoryStream output;
    note((*container)->ReadFileBytes(FileTableName(line), output));
  }
  return errors;
}

// `input` as the EBOOK resource of a valid PE image and, the same bytes
// again, as the tail settings block: mutations then reach the settings area,
// the file table, the stored files and the tail block instead of stopping at
// the PE headers.
inline std::string BookAroundResource(std::string_view input) {
  auto file = BuildPeExecutable(input);
  if (!file.ok()) return std::string();
  const auto tail_offset = static_cast<std::int32_t>(file->size());
  std::string book = std::move(file).value();
  book += input;
  WriteBookInteger(book, tail_offset);
  return book;
}

}  // namespace quire::fuzz
