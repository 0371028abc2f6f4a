// BookContainer: reads a book executable — the "EBOOK" resource (stored files,
// file table, settings area) and the tail settings block appended to the
// file — straight out of a read-only mapping of the file, never copying it.
//
// Everything a book stores is untrusted: every offset, length and count is
// checked against the bytes it points into, and a book that breaks the format
// gives one error naming the record or field and its offset. Offsets in
// messages about the settings area and stored files count from the start of
// the EBOOK resource (as the format's own offsets do); offsets in messages
// about the tail block and the PE structures count from the start of the file.
//
// Not thread-safe: calls must not overlap (the reader serves one request at a
// time on its user-interface thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "container/BookSettings.h"
#include "container/ByteSource.h"
#include "container/FileNameIndex.h"
#include "support/MemoryStream.h"
#include "support/Status.h"

namespace quire {

class BookContainer {
 public:
  // Maps the book executable at `path` read-only and locates its RT_RCDATA
  // resource "EBOOK" (any language) through the file's PE resource directory.
  // Fails with "Resource EBOOK not found" when there is none, with a message
  // naming the path when the file is missing or unreadable, and with one
  // naming the PE structure and offset when the file is damaged.
  static Result<std::unique_ptr<BookContainer>> Open(const std::string& path);
  // The same over any byte source (tests and fuzzers hand in memory).
  static Result<std::unique_ptr<BookContainer>> Open(std::unique_ptr<ByteSource> source);

  // Held through the unique_ptr of Open: the name index refers to the
  // container's own table.
  BookContainer(const BookContainer&) = delete;
  BookContainer& operator=(const BookContainer&) = delete;

  // Whether ReadSettings copies the file table into BookSettings::FileTable.
  enum class FileTableCopy { kIntoSettings, kLeaveInContainer };

  // Reads the container trailer and the settings area, records 1 to 15, into
  // the settings-area fields of `settings` (which are reset first; the tail
  // fields are left alone). Also keeps the file table and builds its name
  // index for FileTable, FindFileTableLine and ReadFileBytes. With
  // kLeaveInContainer, settings.FileTable stays empty and the table is only
  // in FileTableViews (no copy of a large table is made).
  Status ReadSettings(BookSettings& settings, FileTableCopy copy = FileTableCopy::kIntoSettings);

  // Reads the tail settings block of the same file into the tail fields of
  // `settings` (reset first; the settings-area fields are left alone).
  Status ReadTailBlock(BookSettings& settings);

  // Appends the stored bytes of the first file-table line whose name equals
  // `name` (case-insensitively in the books' code page) to `output` at its
  // position. Fails, leaving `output` and the container as they were, when no
  // line has that name, when its FileOffset is not a decimal integer, or when
  // its record does not lie inside the resource. Valid after ReadSettings.
  Status ReadFileBytes(std::string_view name, MemoryStream& output);

  // The stored bytes of the record that file-table line `line_index` points
  // at (a view into the mapping, valid while the container lives). Fails like
  // ReadFileBytes; an index past the table fails too.
  Result<std::string_view> StoredFileBytes(std::size_t line_index) const;
  // The sizes of the records that file-table lines `lines` point at, one
  // result per line, with StoredFileBytes's checks and messages. The
  // records' 4-byte lengths are read from the file, many at a time
  // (ByteSource::CopyPieces), not through the mapping, so that listing every
  // file's size (`quire-tool ls`) reads a few bytes per file instead of
  // faulting in, and keeping, the pages around each one; a failure to read
  // the file is an I/O error.
  std::vector<Result<std::size_t>> StoredFileSizes(std::span<const std::size_t> lines) const;

  // The file-table lines in stored order (empty before ReadSettings). Made
  // on the first call: the container itself works on views into the mapping,
  // so opening a book costs one copy of the table (the one in BookSettings).
  const std::vector<std::string>& FileTable() const;
  // The same lines as views into the mapping, without copying.
  const std::vector<std::string_view>& FileTableViews() const { return table_lines_; }
  // The index of the first line whose name equals `name`, case-insensitively
  // in the books' code page: a hash lookup once the names are indexed, a walk
  // through the table before. Lookups may run on several threads at once.
  std::optional<std::size_t> FindFileTableLine(std::string_view name) const {
    return name_index_.Find(name);
  }
  // The index of the next line after `line` whose name equals that line's
  // name in the same sense; nothing after the last of them. From
  // FindFileTableLine on, this visits every line of one name in table order.
  std::optional<std::size_t> FindNextFileTableLine(std::size_t line) const {
    return name_index_.FindNext(line);
  }
  // The file table's names are indexed when lookups have walked the table
  // twice over, not when the settings are read, so that opening a large book
  // is quick and its first page (usually near the table's start) is found at
  // once. This indexes them now; it may run on another thread while lookups
  // run (they walk meanwhile, or wait once they would index themselves).
  void IndexFileNames() const { name_index_.IndexNow(); }
  bool FileNamesIndexed() const { return name_index_.Indexed(); }
  // Whether two or more lines share a name (letter case ignored as
  // FindFileTableLine ignores it); valid once the names are indexed.
  bool FileNamesRepeat() const { return name_index_.NamesRepeat(); }

  // The EBOOK resource's bytes inside the mapping.
  std::string_view ResourceBytes() const { return resource_; }
  // The whole file's bytes.
  std::string_view FileBytes() const { return source_->Bytes(); }

 private:
  BookContainer(std::unique_ptr<ByteSource> source, std::string_view resource);

  // Where a stored file's bytes lie in the resource.
  struct StoredRecord {
    std::size_t start = 0;
    std::size_t size = 0;
  };
  // Where the record of line `line_index` starts (its 4-byte length), checked
  // to lie inside the resource with room for the length.
  Result<std::size_t> RecordOffset(std::size_t line_index) const;
  // The record at `offset` whose length field holds `length`, checked.
  Result<StoredRecord> RecordWithLength(std::size_t line_index, std::size_t offset,
                                        std::int32_t length) const;

  std::unique_ptr<ByteSource> source_;
  std::string_view resource_;
  std::vector<std::string_view> table_lines_;    // into the mapping
  mutable std::vector<std::string> file_table_;  // FileTable's copy, made on demand
  mutable bool file_table_made_ = false;
  FileNameIndex name_index_;
};

}  // namespace quire
