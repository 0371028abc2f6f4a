#include "container/BookPrimitives.h"

#include <algorithm>
#include <cstring>

#include "support/TextFields.h"

namespace quire {
namespace {

std::string RecordName(std::string_view record) {
  std::string what = "record \"";
  what.append(record);
  what += '"';
  return what;
}

// The bytes of a length-prefixed record, or nothing for a length <= 0.
Status ReadFramedBytes(ByteReader& reader, std::string_view record, std::string_view& bytes,
                       bool& present) {
  std::int32_t length = 0;
  Status status = ReadBookInteger(reader, record, length);
  if (!status.ok()) return status;
  present = length > 0;
  if (!present) {
    bytes = {};
    return Status::Ok();
  }
  if (!reader.Take(static_cast<std::size_t>(length), bytes)) {
    return reader.ShortRead(RecordName(record), static_cast<std::uint64_t>(length));
  }
  return Status::Ok();
}

Status ReadPicture(ByteReader& reader, std::string_view record, PictureBytes& picture) {
  std::string_view bytes;
  bool present = false;
  Status status = ReadFramedBytes(reader, record, bytes, present);
  if (status.ok() && present) picture.emplace(bytes);
  return status;
}

}  // namespace

Status ReadBookInteger(ByteReader& reader, std::string_view record, std::int32_t& value) {
  if (!reader.ReadInt32(value)) return reader.ShortRead(RecordName(record), 4);
  return Status::Ok();
}

Status ReadBookFlag(ByteReader& reader, std::string_view record, bool& value) {
  std::uint8_t byte = 0;
  if (!reader.ReadUint8(byte)) return reader.ShortRead(RecordName(record), 1);
  value = byte != 0;
  return Status::Ok();
}

Status ReadBookStringView(ByteReader& reader, std::string_view record, std::string_view& value) {
  bool present = false;
  return ReadFramedBytes(reader, record, value, present);
}

Status ReadBookString(ByteReader& reader, std::string_view record, std::string& value) {
  std::string_view bytes;
  Status status = ReadBookStringView(reader, record, bytes);
  if (status.ok()) value.assign(bytes);
  return status;
}

Status ReadBookLineList(ByteReader& reader, std::string_view record,
                        std::vector<std::string>& lines) {
  std::string_view bytes;
  Status status = ReadBookStringView(reader, record, bytes);
  if (status.ok()) lines = SplitLines(bytes);
  return status;
}

std::vector<std::string_view> SplitLineViews(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // An empty view may have no data at all, which memchr must not be given.
  if (text.empty()) return {};
  // The next CR and the next LF are each found with memchr, which is
  // vectorised (find_first_of tests every byte against the set one by one),
  // and each is searched again only once the split has passed it, so the
  // whole text is scanned once for each.
  const auto next = [text](char byte, std::size_t from) {
    const void* found = std::memchr(text.data() + from, byte, text.size() - from);
    return found == nullptr
               ? text.size()
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  };
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t next_cr = next('\r', 0);
  std::size_t next_lf = next('\n', 0);
  while (start < text.size()) {
    if (next_cr < start) next_cr = next('\r', start);
    if (next_lf < start) next_lf = next('\n', start);
    const std::size_t end = std::min(next_cr, next_lf);
    lines.push_back(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

Status ReadBookBitmap(ByteReader& reader, std::string_view record, PictureBytes& picture) {
  return ReadPicture(reader, record, picture);
}

Status ReadIconRecord(ByteReader& reader, std::string_view record, PictureBytes& icon) {
  return ReadPicture(reader, record, icon);
}

}  // namespace quire
