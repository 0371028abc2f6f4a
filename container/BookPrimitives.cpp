#include "container/BookPrimitives.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "support/ByteMarks.h"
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
  // Every CR and LF is found a vector at a time, twice: once to count them,
  // so that the lines go into one allocation of the right size (a large
  // table's lines are megabytes, and growing the vector step by step wrote
  // them twice over, each time into freshly mapped pages), and once to cut.
  // Each break byte ends at most one line, so the count is enough; the LF
  // of a CR LF pair ends none.
  const auto for_each_break = [text](auto&& visit) {
    ByteMarks marks;
    for (std::size_t begin = 0; begin < text.size(); begin += kMarkSpan) {
      const std::size_t end = std::min(text.size(), begin + kMarkSpan);
      if (!MarkEitherByte(text, begin, end, '\r', '\n', marks)) continue;
      // A call covers only the words of its span.
      for (std::size_t word = 0; word * 64 < end - begin; ++word) {
        for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
          visit(begin + word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        }
      }
    }
  };
  std::size_t breaks = 0;
  for_each_break([&breaks](std::size_t) { ++breaks; });
  std::vector<std::string_view> lines;
  lines.reserve(breaks + 1);
  std::size_t start = 0;
  for_each_break([&](std::size_t at) {
    if (at < start) return;  // the LF of a CR LF pair
    lines.push_back(text.substr(start, at - start));
    start = at + ((text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1);
  });
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

Status ReadBookBitmap(ByteReader& reader, std::string_view record, PictureBytes& picture) {
  return ReadPicture(reader, record, picture);
}

Status ReadIconRecord(ByteReader& reader, std::string_view record, PictureBytes& icon) {
  return ReadPicture(reader, record, icon);
}

}  // namespace quire
