// Readers of the primitive encodings that both stored formats are built from.
// Each reads at the reader's position and advances past what it read; on
// failure it returns an error naming `record` and the offset, e.g.
// `Book is damaged: record "AboutText" at offset 1234 needs 5000 bytes, 200
// remain`, and the reader's position is unspecified.
//
// Nothing is allocated from a stored length before that length has been
// checked against the bytes that remain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "container/BookSettings.h"
#include "container/ByteReader.h"
#include "support/Status.h"

namespace quire {

// Book integer: 4 bytes, signed, little-endian.
Status ReadBookInteger(ByteReader& reader, std::string_view record, std::int32_t& value);

// Book flag: 1 byte, 0 false, anything else true.
Status ReadBookFlag(ByteReader& reader, std::string_view record, bool& value);

// Book string: a book integer n, then n bytes. A length of 0 or below is the
// empty string and consumes nothing more.
Status ReadBookString(ByteReader& reader, std::string_view record, std::string& value);
// The same, as a view into the reader's data (valid as long as that data).
Status ReadBookStringView(ByteReader& reader, std::string_view record, std::string_view& value);

// Line list: a book string split into lines (SplitLines of support/TextFields.h).
Status ReadBookLineList(ByteReader& reader, std::string_view record,
                        std::vector<std::string>& lines);

// The lines of a line list's text as views into it, split exactly as
// SplitLines (support/TextFields.h) splits them, without copying.
std::vector<std::string_view> SplitLineViews(std::string_view text);

// Book bitmap: a book integer n and, when n > 0, the n bytes of a BMP file.
// When n <= 0 nothing more is consumed and `picture` keeps what it had.
Status ReadBookBitmap(ByteReader& reader, std::string_view record, PictureBytes& picture);

// Icon record: framed like a book bitmap; the bytes are an ICO file.
Status ReadIconRecord(ByteReader& reader, std::string_view record, PictureBytes& icon);

}  // namespace quire
