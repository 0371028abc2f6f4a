#include <gtest/gtest.h>

#include "container/BookPrimitives.h"
#include "container/BookWriter.h"
#include "support/TextFields.h"

namespace quire {
namespace {

std::string Integer(std::int32_t value) {
  std::string out;
  WriteBookInteger(out, value);
  return out;
}

TEST(BookPrimitivesTest, IntegersAndFlags) {
  struct Case {
    const char* why;
    std::string bytes;
    std::int32_t integer;
  };
  const Case kCases[] = {
      {"little-endian", std::string("\x01\x02\x03\x04", 4), 0x04030201},
      {"signed", std::string("\xFF\xFF\xFF\xFF", 4), -1},
      {"most negative", std::string("\x00\x00\x00\x80", 4), -2147483647 - 1},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    ByteReader reader(row.bytes);
    std::int32_t value = 0;
    ASSERT_TRUE(ReadBookInteger(reader, "x", value).ok());
    EXPECT_EQ(value, row.integer);
    EXPECT_EQ(reader.Remaining(), 0u);
  }
  const std::string flags("\0\1\2\xFF", 4);
  ByteReader reader(flags);
  for (bool expected : {false, true, true, true}) {
    bool value = !expected;
    ASSERT_TRUE(ReadBookFlag(reader, "flag", value).ok());
    EXPECT_EQ(value, expected);
  }
}

TEST(BookPrimitivesTest, StringsAndPictures) {
  struct Case {
    const char* why;
    std::string bytes;
    std::string text;      // the string read
    bool picture_present;  // a picture read from the same bytes is present
    std::size_t consumed;
  };
  const Case kCases[] = {
      {"length and bytes", Integer(3) + "abcdef", "abc", true, 7},
      {"length 0: empty, picture keeps what it had", Integer(0) + "abc", "", false, 4},
      {"negative length: empty, nothing more consumed", Integer(-7) + "abc", "", false, 4},
      {"code-page bytes pass unchanged", Integer(2) + "\xE9\x80", "\xE9\x80", true, 6},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    ByteReader reader(row.bytes);
    std::string text = "old";
    ASSERT_TRUE(ReadBookString(reader, "s", text).ok());
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(reader.Position(), row.consumed);

    ByteReader picture_reader(row.bytes);
    PictureBytes picture = std::string("previous");
    ASSERT_TRUE(ReadBookBitmap(picture_reader, "p", picture).ok());
    EXPECT_EQ(*picture, row.picture_present ? row.text : "previous");
    EXPECT_EQ(picture_reader.Position(), row.consumed);
  }
}

TEST(BookPrimitivesTest, LineLists) {
  std::vector<std::string> lines;
  const std::string bytes = Integer(8) + "a\rb\r\n\nc\r";
  ByteReader reader(bytes);
  ASSERT_TRUE(ReadBookLineList(reader, "list", lines).ok());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
}

// The container splits the file table without copying it; the lines must be
// exactly those of the shared helper.
TEST(BookPrimitivesTest, LineViewsSplitLikeSplitLines) {
  for (const std::string& text :
       {std::string("a\rb\rc"), std::string("a\nb\n"), std::string("a\r\nb\r\n"),
        std::string("a\n\nb"), std::string("a\n\rb"), std::string("a\nb\0c\nd", 7), std::string(""),
        std::string("\n"), std::string("\r\r\n\n"), std::string("x"), std::string("ab\r"),
        std::string("a\rbb\nccc\r\rd\n\ne\r\n"), std::string("a\nb\nc\rd\re\r\nf"),
        // Breaks are found a block of 4,096 bytes at a time: a CR LF pair
        // and a last line across the blocks' border.
        std::string(4095, 'a') + "\r\nb", std::string(4095, 'a') + "\r", std::string(4097, 'a')}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::vector<std::string_view> views = SplitLineViews(text);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), SplitLines(text));
  }
  // Long runs of one kind of break between stretches of the other, as a
  // table written with CR only or LF only would have.
  std::string mixed;
  const char* const kBreaks[] = {"\r", "\n", "\r\n", "\n\r"};
  for (int i = 0; i < 400; ++i) {
    mixed += std::string(static_cast<std::size_t>(i % 37), 'a' + static_cast<char>(i % 26));
    mixed += kBreaks[(i / 50) % 4];
  }
  const std::vector<std::string_view> views = SplitLineViews(mixed);
  EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), SplitLines(mixed));
  // An empty table read from a book is a view without data.
  EXPECT_TRUE(SplitLineViews(std::string_view()).empty());
}

// A lying length fails before anything is allocated, naming the record, the
// offset after the length and what remains.
TEST(BookPrimitivesTest, ShortDataNamesRecordAndOffset) {
  struct Case {
    const char* why;
    std::string bytes;
    Status (*read)(ByteReader&);
    std::string message;
  };
  const Case kCases[] = {
      {"integer cut short", "\1\2",
       [](ByteReader& r) {
         std::int32_t v;
         return ReadBookInteger(r, "WindowWidth", v);
       },
       "Book is damaged: record \"WindowWidth\" at offset 100 needs 4 bytes, 2 remain"},
      {"flag at the end", "",
       [](ByteReader& r) {
         bool v;
         return ReadBookFlag(r, "AllowCopy", v);
       },
       "Book is damaged: record \"AllowCopy\" at offset 100 needs 1 byte, 0 remain"},
      {"string longer than the data", Integer(0x7FFFFFFF) + "abc",
       [](ByteReader& r) {
         std::string v;
         return ReadBookString(r, "AboutText", v);
       },
       "Book is damaged: record \"AboutText\" at offset 104 needs 2147483647 bytes, 3 remain"},
      {"bitmap longer than the data", Integer(10) + "BM",
       [](ByteReader& r) {
         PictureBytes v;
         return ReadBookBitmap(r, "SplashPicture", v);
       },
       "Book is damaged: record \"SplashPicture\" at offset 104 needs 10 bytes, 2 remain"},
      {"icon longer than the data", Integer(5),
       [](ByteReader& r) {
         PictureBytes v;
         return ReadIconRecord(r, "AboutIcon", v);
       },
       "Book is damaged: record \"AboutIcon\" at offset 104 needs 5 bytes, 0 remain"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    ByteReader reader(row.bytes, 100);
    Status status = row.read(reader);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), row.message);
  }
}

}  // namespace
}  // namespace quire
