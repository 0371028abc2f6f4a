#include "container/BookContainer.h"

#include <cstdint>

#include "container/BookPrimitives.h"
#include "container/ByteReader.h"
#include "container/FileTableEntry.h"
#include "container/PeResources.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

constexpr std::size_t kTrailerSize = 8;
constexpr std::size_t kTailOffsetSize = 4;
constexpr std::size_t kReservedBlockSize = 33;

Status Damaged(std::string text) {
  return Status::Corruption("Book is damaged: " + std::move(text));
}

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
  if (text.empty()) return false;
  std::int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Saturate: anything this large lies outside every resource anyway.
    if (result < (std::int64_t{1} << 40)) result = result * 10 + (c - '0');
  }
  value = negative ? -result : result;
  return true;
}

}  // namespace

BookContainer::BookContainer(std::unique_ptr<ByteSource> source, std::string_view resource)
    : source_(std::move(source)), resource_(resource) {}

Result<std::unique_ptr<BookContainer>> BookContainer::Open(const std::string& path) {
  auto source = MapFile(path);
  if (!source.ok()) return source.status();
  return Open(std::move(source).value());
}

Result<std::unique_ptr<BookContainer>> BookContainer::Open(std::unique_ptr<ByteSource> source) {
  auto resource = FindEbookResource(source->Bytes());
  if (!resource.ok()) return resource.status();
  return std::unique_ptr<BookContainer>(new BookContainer(std::move(source), resource->bytes));
}

Status BookContainer::ReadSettings(BookSettings& settings, FileTableCopy copy) {
  // Reset the settings-area half, keeping the tail half.
  {
    BookSettings fresh;
    fresh.BookId = std::move(settings.BookId);
    fresh.Title = std::move(settings.Title);
    fresh.PageVariables = std::move(settings.PageVariables);
    fresh.ShowHeaderPicture = settings.ShowHeaderPicture;
    fresh.HeaderTransparent = settings.HeaderTransparent;
    fresh.HeaderPicture = std::move(settings.HeaderPicture);
    fresh.HeaderLink = std::move(settings.HeaderLink);
    fresh.HasSalesPage = settings.HasSalesPage;
    fresh.SalesPageText = std::move(settings.SalesPageText);
    fresh.CreatorName = std::move(settings.CreatorName);
    fresh.AboutLinkText1 = std::move(settings.AboutLinkText1);
    fresh.AboutLinkText2 = std::move(settings.AboutLinkText2);
    fresh.HolderName = std::move(settings.HolderName);
    fresh.AboutIcon = std::move(settings.AboutIcon);
    settings = std::move(fresh);
  }
  name_index_.Clear();
  table_lines_.clear();
  file_table_.clear();
  file_table_made_ = false;

  ByteReader reader(resource_);
  if (resource_.size() < kTrailerSize) {
    return Damaged("the EBOOK resource holds " + CountOfBytes(resource_.size()) +
                   ", too few for its 8-byte trailer");
  }
  reader.Seek(resource_.size() - kTrailerSize);
  std::int32_t reserved = 0, settings_offset = 0;
  reader.ReadInt32(reserved);
  reader.ReadInt32(settings_offset);
  if (settings_offset < 0 || static_cast<std::size_t>(settings_offset) > resource_.size()) {
    return Damaged("the container trailer at offset " +
                   std::to_string(resource_.size() - kTrailerSize) + " gives settings offset " +
                   std::to_string(settings_offset) + ", outside the EBOOK resource (" +
                   CountOfBytes(resource_.size()) + ")");
  }
  reader.Seek(static_cast<std::size_t>(settings_offset));

  std::string_view table_text;
  QUIRE_TRY(ReadBookStringView(reader, "FileTable", table_text));
  table_lines_ = SplitLineViews(table_text);
  name_index_.Build(table_lines_);
  if (copy == FileTableCopy::kIntoSettings) {
    settings.FileTable.assign(table_lines_.begin(), table_lines_.end());
  }
  QUIRE_TRY(ReadBookLineList(reader, "Bookmarks", settings.Bookmarks));
  std::string_view reserved_text;
  QUIRE_TRY(ReadBookStringView(reader, "reserved string (record 3)", reserved_text));
  QUIRE_TRY(ReadBookInteger(reader, "WindowWidth", settings.WindowWidth));
  QUIRE_TRY(ReadBookInteger(reader, "WindowHeight", settings.WindowHeight));
  QUIRE_TRY(ReadBookFlag(reader, "StartMaximized", settings.StartMaximized));
  QUIRE_TRY(ReadBookFlag(reader, "SizeableBorder", settings.SizeableBorder));
  QUIRE_TRY(ReadBookFlag(reader, "AllowCopy", settings.AllowCopy));
  QUIRE_TRY(ReadBookFlag(reader, "SequentialNavigation", settings.SequentialNavigation));
  QUIRE_TRY(ReadBookString(reader, "AboutText", settings.AboutText));
  QUIRE_TRY(ReadBookFlag(reader, "ShowStatusBar", settings.ShowStatusBar));
  QUIRE_TRY(ReadBookFlag(reader, "ShowIntro", settings.ShowIntro));
  if (settings.ShowIntro) {
    QUIRE_TRY(ReadBookFlag(reader, "IntroIsPicture", settings.IntroIsPicture));
    if (settings.IntroIsPicture) {
      QUIRE_TRY(ReadBookBitmap(reader, "SplashPicture", settings.SplashPicture));
      QUIRE_TRY(ReadBookInteger(reader, "SplashSeconds", settings.SplashSeconds));
      QUIRE_TRY(ReadBookFlag(reader, "SplashClickCloses", settings.SplashClickCloses));
    } else {
      QUIRE_TRY(ReadBookString(reader, "StartMessage", settings.StartMessage));
    }
  }
  QUIRE_TRY(ReadBookFlag(reader, "ShowToolbar", settings.ShowToolbar));
  if (settings.ShowToolbar) {
    QUIRE_TRY(ReadBookFlag(reader, "ToolbarAtBottom", settings.ToolbarAtBottom));
    std::int32_t color = 0, reserved_value = 0, button_count = 0;
    QUIRE_TRY(ReadBookInteger(reader, "ToolbarColor", color));
    settings.ToolbarColor = static_cast<std::uint32_t>(color);
    QUIRE_TRY(ReadBookInteger(reader, "reserved integer (record 13c)", reserved_value));
    QUIRE_TRY(ReadBookFlag(reader, "ShowCaptions", settings.ShowCaptions));
    QUIRE_TRY(ReadBookInteger(reader, "button count", button_count));
    // Each button record takes at least 8 bytes (glyph length and tag): no
    // more can follow than that allows, whatever the count claims. The loop
    // below ends at the data's end in any case; this only bounds the reserve.
    if (button_count > 0) {
      settings.Buttons.reserve(
          std::min<std::size_t>(static_cast<std::size_t>(button_count), reader.Remaining() / 8));
    }
    for (std::int32_t i = 0; i < button_count; ++i) {
      ToolbarButtonRecord button;
      const std::string number = std::to_string(i + 1);
      QUIRE_TRY(ReadBookBitmap(reader, "Glyph of button " + number, button.Glyph));
      QUIRE_TRY(ReadBookInteger(reader, "Tag of button " + number, button.Tag));
      if (settings.ShowCaptions) {
        QUIRE_TRY(ReadBookString(reader, "Caption of button " + number, button.Caption));
      }
      settings.Buttons.push_back(std::move(button));
    }
  }
  if (!reader.Skip(kReservedBlockSize)) {
    return reader.ShortRead("record \"reserved block (record 14)\"", kReservedBlockSize);
  }
  QUIRE_TRY(ReadBookStringView(reader, "reserved line list (record 15)", reserved_text));
  return Status::Ok();
}

Status BookContainer::ReadTailBlock(BookSettings& settings) {
  settings.BookId.clear();
  settings.Title.clear();
  settings.PageVariables.clear();
  settings.ShowHeaderPicture = false;
  settings.HeaderTransparent = false;
  settings.HeaderPicture.reset();
  settings.HeaderLink.clear();
  settings.HasSalesPage = false;
  settings.SalesPageText.clear();
  settings.CreatorName.clear();
  settings.AboutLinkText1.clear();
  settings.AboutLinkText2.clear();
  settings.HolderName.clear();
  settings.AboutIcon.reset();

  const std::string_view file = source_->Bytes();
  ByteReader reader(file);
  if (file.size() < kTailOffsetSize) {
    return Damaged("the file holds " + CountOfBytes(file.size()) +
                   ", too few for the tail block offset in its last 4 bytes");
  }
  reader.Seek(file.size() - kTailOffsetSize);
  std::int32_t tail_offset = 0;
  reader.ReadInt32(tail_offset);
  if (tail_offset < 0 || static_cast<std::size_t>(tail_offset) > file.size()) {
    return Damaged("the tail block offset " + std::to_string(tail_offset) + " at file offset " +
                   std::to_string(file.size() - kTailOffsetSize) + " lies outside the file (" +
                   CountOfBytes(file.size()) + ")");
  }
  reader.Seek(static_cast<std::size_t>(tail_offset));

  std::string_view reserved_text;
  QUIRE_TRY(ReadBookString(reader, "BookId", settings.BookId));
  QUIRE_TRY(ReadBookString(reader, "Title", settings.Title));
  QUIRE_TRY(ReadBookLineList(reader, "PageVariables", settings.PageVariables));
  QUIRE_TRY(ReadBookFlag(reader, "ShowHeaderPicture", settings.ShowHeaderPicture));
  if (settings.ShowHeaderPicture) {
    QUIRE_TRY(ReadBookFlag(reader, "HeaderTransparent", settings.HeaderTransparent));
    QUIRE_TRY(ReadBookBitmap(reader, "HeaderPicture", settings.HeaderPicture));
    QUIRE_TRY(ReadBookString(reader, "HeaderLink", settings.HeaderLink));
  }
  QUIRE_TRY(ReadBookFlag(reader, "HasSalesPage", settings.HasSalesPage));
  if (settings.HasSalesPage) {
    QUIRE_TRY(ReadBookString(reader, "SalesPageText", settings.SalesPageText));
  }
  QUIRE_TRY(ReadBookString(reader, "CreatorName", settings.CreatorName));
  QUIRE_TRY(ReadBookString(reader, "AboutLinkText1", settings.AboutLinkText1));
  QUIRE_TRY(ReadBookString(reader, "AboutLinkText2", settings.AboutLinkText2));
  QUIRE_TRY(ReadBookString(reader, "HolderName", settings.HolderName));
  QUIRE_TRY(ReadBookStringView(reader, "reserved string (tail record 10)", reserved_text));
  QUIRE_TRY(ReadIconRecord(reader, "AboutIcon", settings.AboutIcon));
  return Status::Ok();
}

const std::vector<std::string>& BookContainer::FileTable() const {
  if (!file_table_made_) {
    file_table_.assign(table_lines_.begin(), table_lines_.end());
    file_table_made_ = true;
  }
  return file_table_;
}

Result<std::string_view> BookContainer::StoredFileBytes(std::size_t line_index) const {
  if (line_index >= table_lines_.size()) {
    return Status::InvalidArgument("File-table line " + std::to_string(line_index) +
                                   " does not exist (the table has " +
                                   std::to_string(table_lines_.size()) + " lines)");
  }
  // Read in place: serving a file must not allocate for its table line.
  const FileTableEntry entry = FileTableEntry::Parse(table_lines_[line_index]);
  const std::string_view name = entry.name;
  const std::string_view offset_text = entry.offset;
  std::int64_t offset = 0;
  if (!ParseDecimal(offset_text, offset)) {
    return Damaged("the file-table line of " + Quoted(name) + " has FileOffset " +
                   Quoted(offset_text) + ", not a decimal integer");
  }
  ByteReader reader(resource_);
  if (offset < 0 || !reader.Seek(static_cast<std::size_t>(offset))) {
    return Damaged("FileOffset " + std::to_string(offset) + " of " + Quoted(name) +
                   " lies outside the EBOOK resource (" + CountOfBytes(resource_.size()) + ")");
  }
  std::int32_t length = 0;
  if (!reader.ReadInt32(length)) return reader.ShortRead("the record of " + Quoted(name), 4);
  if (length < 0) {
    return Damaged("the record of " + Quoted(name) + " at offset " + std::to_string(offset) +
                   " has the negative length " + std::to_string(length));
  }
  std::string_view bytes;
  if (!reader.Take(static_cast<std::size_t>(length), bytes)) {
    return reader.ShortRead("the record of " + Quoted(name), static_cast<std::uint64_t>(length));
  }
  return bytes;
}

Status BookContainer::ReadFileBytes(std::string_view name, TMemoryStream& output) {
  const std::optional<std::size_t> index = FindFileTableLine(name);
  if (!index) return Status::NotFound("File " + Quoted(name) + " is not in the book");
  auto bytes = StoredFileBytes(*index);
  if (!bytes.ok()) return bytes.status();
  output.Write(*bytes);
  return Status::Ok();
}

}  // namespace quire
