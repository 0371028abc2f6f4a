/*
 * Reads a book's EBOOK resource and its tail block out of a mapped byte source, handing out views
 * into that mapping rather than copies. Open locates the resource. ReadSettings follows the
 * resource's 8-byte trailer to the settings area and walks it with RecordReader, which keeps the
 * file table as line views and hands them to the name index without indexing them yet.
 * ReadTailBlock follows the file's last 4 bytes to the tail block in the same way. The stored-file
 * calls need the table ReadSettings keeps, and they check each record's offset and 4-byte length
 * against the resource before returning a view or size.
 */
#include "container/BookContainer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "container/BookPrimitives.h"
#include "container/BookSettingsFields.h"
#include "container/ByteReader.h"
#include "container/FileTableEntry.h"
#include "container/PeResources.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// The trailer is two 32-bit fields, a reserved value and then the settings-area offset, so a
// resource needs at least 8 bytes.
constexpr std::size_t kTrailerSize = 8;
// The tail block's offset is one 32-bit field in the file's last 4 bytes, counted from the start
// of the file.
constexpr std::size_t kTailOffsetSize = 4;

// Every format error goes through here, so all such messages share one prefix and the Corruption
// status.
Status Damaged(std::string text) {
  return Status::Corruption("Book is damaged: " + std::move(text));
}

// Book text is Windows-1252; converting it keeps messages valid UTF-8 whatever bytes a stored name
// holds.
std::string Quoted(std::string_view book_text) {
  return "\"" + Windows1252ToUtf8(book_text) + "\"";
}

// Decimal digits with an optional sign, as the offset field is written.
bool ParseDecimal(std::string_view text, std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign or empty text is not a number: "", "-" and "+" all fail and leave value untouched.
  if (text.empty()) return false;
  std::int64_t result = 0;
  for (char c : text) {
    // Any other character rejects the whole field, so " 12" or "12a" fails.
    if (c < '0' || c > '9') return false;
    // Saturate: anything this large lies outside every resource anyway.
    if (result < (std::int64_t{1} << 40)) result = result * 10 + (c - '0');
  }
  // Negation cannot overflow: saturation keeps result below 2^40 × 10 + 10, far from the int64
  // limits.
  value = negative ? -result : result;
  return true;
}

// Reads the records a settings walk names from `reader`, in order.
class RecordReader {
 public:
  // `on_file_table` receives the file table's text, a view into the reader's data.
  RecordReader(ByteReader& reader, std::function<void(std::string_view)> on_file_table = {})
      : reader_(reader), on_file_table_(std::move(on_file_table)) {}

  // Passes the walk's condition through unchanged; the packer's FieldSetter answers true instead.
  bool When(bool condition) { return condition; }
  // The vector argument is ignored: the table's text goes only to the callback, which decides
  // whether BookSettings gets a copy. Without a callback the text is read and dropped.
  Status FileTable(std::string_view name, std::vector<std::string>&) {
    std::string_view text;
    QUIRE_TRY(ReadBookStringView(reader_, name, text));
    if (on_file_table_) on_file_table_(text);
    return Status::Ok();
  }
  Status Lines(std::string_view name, std::vector<std::string>& lines) {
    return ReadBookLineList(reader_, name, lines);
  }
  Status Integer(std::string_view name, std::int32_t& value) {
    return ReadBookInteger(reader_, name, value);
  }
  // The value is stored as a signed 32-bit integer and its bits are kept, so a stored -1 becomes
  // 0xFFFFFFFF.
  Status Color(std::string_view name, std::uint32_t& value) {
    std::int32_t stored = 0;
    QUIRE_TRY(ReadBookInteger(reader_, name, stored));
    value = static_cast<std::uint32_t>(stored);
    return Status::Ok();
  }
  Status Flag(std::string_view name, bool& value) { return ReadBookFlag(reader_, name, value); }
  Status Text(std::string_view name, std::string& value) {
    return ReadBookString(reader_, name, value);
  }
  Status Picture(std::string_view name, PictureBytes& value) {
    return ReadBookBitmap(reader_, name, value);
  }
  Status Icon(std::string_view name, PictureBytes& value) {
    return ReadIconRecord(reader_, name, value);
  }
  // Each button is a glyph bitmap, then a tag, then a caption only when `captions` is set. A count
  // of zero or less reads no buttons.
  Status Buttons(std::string_view, std::vector<ToolbarButtonRecord>& buttons, bool captions) {
    std::int32_t count = 0;
    QUIRE_TRY(ReadBookInteger(reader_, "button count", count));
    // Each button record takes at least 8 bytes (glyph length and tag): no
    // more can follow than that allows, whatever the count claims. The loop
    // below ends at the data's end in any case; this only bounds the reserve.
    if (count > 0) {
      // For example, a count of 1,000,000 with 80 bytes left reserves room for only 10 buttons.
      buttons.reserve(
          std::min<std::size_t>(static_cast<std::size_t>(count), reader_.Remaining() / 8));
    }
    for (std::int32_t i = 0; i < count; ++i) {
      ToolbarButtonRecord button;
      // The numbers are 1-based for messages, so the first button's errors name "button 1".
      const std::string number = std::to_string(i + 1);
      QUIRE_TRY(ReadBookBitmap(reader_, "Glyph of button " + number, button.Glyph));
      QUIRE_TRY(ReadBookInteger(reader_, "Tag of button " + number, button.Tag));
      if (captions)
        QUIRE_TRY(ReadBookString(reader_, "Caption of button " + number, button.Caption));
      buttons.push_back(std::move(button));
    }
    return Status::Ok();
  }
  // Reserved records are read only to move past them, and their contents are discarded. Each kind
  // consumes its own layout: an integer, a block of kReservedBlockSize bytes, or a string.
  Status Reserved(ReservedRecord record, std::string_view name) {
    std::string_view ignored_text;
    std::int32_t ignored_value = 0;
    switch (record) {
      case ReservedRecord::kToolbarValue:
        return ReadBookInteger(reader_, name, ignored_value);
      case ReservedRecord::kBlock:
        // A failed skip is reported as a short read that names the record and the bytes it needs.
        if (!reader_.Skip(kReservedBlockSize)) {
          return reader_.ShortRead("record \"" + std::string(name) + "\"", kReservedBlockSize);
        }
        return Status::Ok();
      case ReservedRecord::kSettingsString:
      case ReservedRecord::kSettingsLines:
      case ReservedRecord::kTailString:
        return ReadBookStringView(reader_, name, ignored_text);
    }
    // Reached only for a value outside the listed enumerators; such a record reads nothing.
    return Status::Ok();
  }

 private:
  // A reference: a RecordReader must not outlive its ByteReader. Both are locals of the same call
  // in ReadSettings and ReadTailBlock.
  ByteReader& reader_;
  std::function<void(std::string_view)> on_file_table_;
};

}  // namespace

BookContainer::BookContainer(std::unique_ptr<ByteSource> source, std::string_view resource)
    : source_(std::move(source)), resource_(resource) {}

Result<std::unique_ptr<BookContainer>> BookContainer::Open(const std::string& path) {
  auto source = MapFile(path);
  if (!source.ok()) return source.status();
  return Open(std::move(source).value());
}

// resource->bytes points into the ByteSource object's data. Moving the unique_ptr moves only the
// pointer, so the view still refers to live bytes once the container holds the source.
Result<std::unique_ptr<BookContainer>> BookContainer::Open(std::unique_ptr<ByteSource> source) {
  auto resource = FindEbookResource(source->Bytes());
  if (!resource.ok()) return resource.status();
  return std::unique_ptr<BookContainer>(new BookContainer(std::move(source), resource->bytes));
}

// Resetting the fields, and clearing the table, the index and FileTable's copy, means a second
// call never mixes in data from an earlier read.
Status BookContainer::ReadSettings(BookSettings& settings, FileTableCopy copy) {
  // Reset the settings-area half, keeping the tail half.
  ResetFields reset;
  (void)WalkSettingsArea(settings, reset);
  name_index_.Clear();
  table_lines_.clear();
  file_table_.clear();
  // FileTable must rebuild its copy from the new table on its next call.
  file_table_made_ = false;

  ByteReader reader(resource_);
  // For example, a 6-byte resource fails here, before any read.
  if (resource_.size() < kTrailerSize) {
    return Damaged("the EBOOK resource holds " + CountOfBytes(resource_.size()) +
                   ", too few for its 8-byte trailer");
  }
  reader.Seek(resource_.size() - kTrailerSize);
  std::int32_t reserved = 0, settings_offset = 0;
  // The size check above leaves exactly 8 bytes after the seek. The reserved value is read only to
  // reach the offset behind it.
  reader.ReadInt32(reserved);
  reader.ReadInt32(settings_offset);
  // Only negative offsets and offsets past the end fail here: in a 1000-byte resource, 1000 passes
  // and 1001 fails.
  if (settings_offset < 0 || static_cast<std::size_t>(settings_offset) > resource_.size()) {
    return Damaged("the container trailer at offset " +
                   std::to_string(resource_.size() - kTrailerSize) + " gives settings offset " +
                   std::to_string(settings_offset) + ", outside the EBOOK resource (" +
                   CountOfBytes(resource_.size()) + ")");
  }
  reader.Seek(static_cast<std::size_t>(settings_offset));

  // The callback runs inside the walk below, while `this` and `settings` are alive. The table is
  // split once into views that are shared by the name index and by FileTable.
  RecordReader records(reader, [this, &settings, copy](std::string_view table_text) {
    table_lines_ = SplitLineViews(table_text);
    name_index_.Defer(table_lines_);
    // With kLeaveInContainer, settings.FileTable stays as the reset left it.
    if (copy == FileTableCopy::kIntoSettings) {
      settings.FileTable.assign(table_lines_.begin(), table_lines_.end());
    }
  });
  return WalkSettingsArea(settings, records);
}

// Only the tail fields are reset, so the settings area and the tail block can be read in either
// order.
Status BookContainer::ReadTailBlock(BookSettings& settings) {
  ResetFields reset;
  (void)WalkTailBlock(settings, reset);

  const std::string_view file = source_->Bytes();
  ByteReader reader(file);
  if (file.size() < kTailOffsetSize) {
    return Damaged("the file holds " + CountOfBytes(file.size()) +
                   ", too few for the tail block offset in its last 4 bytes");
  }
  reader.Seek(file.size() - kTailOffsetSize);
  std::int32_t tail_offset = 0;
  reader.ReadInt32(tail_offset);
  // This offset counts from the start of the file, not from the start of the EBOOK resource.
  if (tail_offset < 0 || static_cast<std::size_t>(tail_offset) > file.size()) {
    return Damaged("the tail block offset " + std::to_string(tail_offset) + " at file offset " +
                   std::to_string(file.size() - kTailOffsetSize) + " lies outside the file (" +
                   CountOfBytes(file.size()) + ")");
  }
  reader.Seek(static_cast<std::size_t>(tail_offset));

  // No callback is given, because the tail walk holds no file table.
  RecordReader records(reader);
  return WalkTailBlock(settings, records);
}

// Built on the first call and kept; the mutable members allow this in a const method, and
// ReadSettings clears the flag again.
const std::vector<std::string>& BookContainer::FileTable() const {
  if (!file_table_made_) {
    file_table_.assign(table_lines_.begin(), table_lines_.end());
    file_table_made_ = true;
  }
  return file_table_;
}

// Returns the resource-relative start of the record's 4-byte length field. For example, with a
// 100-byte resource and FileOffset "97" the seek succeeds, but only 3 bytes remain, so this gives
// a short-read error.
Result<std::size_t> BookContainer::RecordOffset(std::size_t line_index) const {
  if (line_index >= table_lines_.size()) {
    return Status::InvalidArgument("File-table line " + std::to_string(line_index) +
                                   " does not exist (the table has " +
                                   std::to_string(table_lines_.size()) + " lines)");
  }
  // Read in place: serving a file must not allocate for its table line.
  const FileTableEntry entry = FileTableEntry::Parse(table_lines_[line_index]);
  std::int64_t offset = 0;
  if (!ParseDecimal(entry.offset, offset)) {
    return Damaged("the file-table line of " + Quoted(entry.name) + " has FileOffset " +
                   Quoted(entry.offset) + ", not a decimal integer");
  }
  ByteReader reader(resource_);
  // The sign is checked before the cast so that -1 cannot become a huge size_t.
  if (offset < 0 || !reader.Seek(static_cast<std::size_t>(offset))) {
    return Damaged("FileOffset " + std::to_string(offset) + " of " + Quoted(entry.name) +
                   " lies outside the EBOOK resource (" + CountOfBytes(resource_.size()) + ")");
  }
  if (reader.Remaining() < 4) return reader.ShortRead("the record of " + Quoted(entry.name), 4);
  return static_cast<std::size_t>(offset);
}

// Expects line_index and offset to come from RecordOffset, which guarantees an index in range and
// offset + 4 within the resource, so the Seek below needs no check.
Result<BookContainer::StoredRecord> BookContainer::RecordWithLength(std::size_t line_index,
                                                                    std::size_t offset,
                                                                    std::int32_t length) const {
  const std::string_view name = FileTableName(table_lines_[line_index]);
  if (length < 0) {
    return Damaged("the record of " + Quoted(name) + " at offset " + std::to_string(offset) +
                   " has the negative length " + std::to_string(length));
  }
  ByteReader reader(resource_);
  reader.Seek(offset + 4);
  // For example, offset 40 with length 10 needs 10 bytes from 44; a 50-byte resource has only 6
  // there, so this fails.
  if (reader.Remaining() < static_cast<std::size_t>(length)) {
    return reader.ShortRead("the record of " + Quoted(name), static_cast<std::uint64_t>(length));
  }
  // The start skips the length field: offset 40 gives start 44.
  return StoredRecord{offset + 4, static_cast<std::size_t>(length)};
}

Result<std::string_view> BookContainer::StoredFileBytes(std::size_t line_index) const {
  const Result<std::size_t> offset = RecordOffset(line_index);
  if (!offset.ok()) return offset.status();
  // This substring always holds 4 bytes, because RecordOffset checked that at least 4 remain.
  ByteReader length_reader(resource_.substr(*offset, 4));
  std::int32_t length = 0;
  length_reader.ReadInt32(length);
  const Result<StoredRecord> record = RecordWithLength(line_index, *offset, length);
  if (!record.ok()) return record.status();
  return resource_.substr(record->start, record->size);
}

// Works in two passes. The first resolves each line's offset and queues one 4-byte copy per good
// line; a single CopyPieces call then reads all the lengths from the file. The second pass checks
// each copy and length. Results follow the order of `lines`.
std::vector<Result<std::size_t>> BookContainer::StoredFileSizes(
    std::span<const std::size_t> lines) const {
  std::vector<Result<std::size_t>> sizes;
  sizes.reserve(lines.size());
  std::vector<std::array<char, 4>> lengths(lines.size());
  std::vector<ByteSource::CopyPiece> pieces;
  pieces.reserve(lines.size());
  std::vector<std::size_t> offsets(lines.size());
  // CopyPieces takes file offsets, but record offsets are resource-relative. For example, a
  // resource at file offset 4096 with a record at 40 gives 4136.
  const auto resource_start =
      static_cast<std::uint64_t>(resource_.data() - source_->Bytes().data());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Result<std::size_t> offset = RecordOffset(lines[i]);
    if (offset.ok()) {
      offsets[i] = *offset;
      // lengths is sized once before any piece is made, so its arrays stay in place while
      // CopyPieces fills them.
      pieces.push_back({resource_start + *offset, lengths[i]});
    }
    sizes.push_back(std::move(offset));
  }
  source_->CopyPieces(pieces);
  std::size_t piece = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!sizes[i].ok()) continue;
    // piece advances only for lines whose offset passed, which matches the order the pieces were
    // pushed; a failed line has no piece.
    if (pieces[piece++].failure != ByteSource::CopyFailure::kNone) {
      sizes[i] = Status::IoError("Cannot read the record of " +
                                 Quoted(FileTableName(table_lines_[lines[i]])) + " at offset " +
                                 std::to_string(offsets[i]) + " from the book file");
      continue;
    }
    ByteReader length_reader(std::string_view(lengths[i].data(), 4));
    std::int32_t length = 0;
    length_reader.ReadInt32(length);
    const Result<StoredRecord> record = RecordWithLength(lines[i], offsets[i], length);
    sizes[i] =
        record.ok() ? Result<std::size_t>(record->size) : Result<std::size_t>(record.status());
  }
  return sizes;
}

// Output is written only after every check passes, so an error leaves it unchanged.
Status BookContainer::ReadFileBytes(std::string_view name, MemoryStream& output) {
  const std::optional<std::size_t> index = FindFileTableLine(name);
  if (!index) return Status::NotFound("File " + Quoted(name) + " is not in the book");
  auto bytes = StoredFileBytes(*index);
  if (!bytes.ok()) return bytes.status();
  output.Write(*bytes);
  return Status::Ok();
}

}  // namespace quire
