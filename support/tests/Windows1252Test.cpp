/*
 * Tests conversion between Windows-1252 bytes and UTF-8, and the ASCII and code-page case folding
 * helpers. Each round-trip row is checked in both directions, and all 256 bytes must survive the
 * trip. UTF-8 that the code page cannot hold, or that is malformed, makes the strict conversion
 * return no value.
 */
#include <gtest/gtest.h>

#include "support/Ascii.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

struct CodePageCase {
  const char* why;
  std::string windows1252;
  std::string utf8;
};

const CodePageCase kRoundTrips[] = {
    {"ASCII stays as it is", "Chapter 1.htm", "Chapter 1.htm"},
    {"Latin-1 range", "caf\xE9", "caf\xC3\xA9"},
    {"euro sign from the 0x80 block", "\x80", "\xE2\x82\xAC"},
    {"copyright sign of the About window", "\xA9 Holder", "\xC2\xA9 Holder"},
    {"curly quotes", "\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},
    {"undefined byte maps to its C1 control", "\x81", "\xC2\x81"},
    {"NUL byte survives", std::string("a\0b", 3), std::string("a\0b", 3)},
};

TEST(Windows1252Test, RoundTripsEveryCase) {
  for (const auto& row : kRoundTrips) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(Windows1252ToUtf8(row.windows1252), row.utf8);
    EXPECT_EQ(Utf8ToWindows1252(row.utf8), row.windows1252);
  }
}

// Because undefined bytes convert to control characters rather than failing, the strict conversion
// back has a value for every byte.
TEST(Windows1252Test, EveryByteRoundTrips) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
}

TEST(Windows1252Test, RefusesWhatTheCodePageCannotHold) {
  const char* const kRefused[] = {
      "\xE4\xB8\xAD",      // a CJK character
      "\xF0\x9F\x98\x80",  // an emoji outside the BMP
      "\xC3",              // truncated sequence
      "\xC0\x80",          // overlong NUL
      "\xED\xA0\x80",      // UTF-16 surrogate
  };
  for (const char* text : kRefused) {
    SCOPED_TRACE(text);
    // The strict conversion returns no value at all rather than a partial string.
    EXPECT_FALSE(Utf8ToWindows1252(text).has_value());
  }
  // The literal is split so that "b" is not read as part of the preceding hex escape. The lossy
  // conversion puts one '?' for the whole unconvertible three-byte character.
  EXPECT_EQ(Utf8ToWindows1252Lossy("a\xE4\xB8\xAD"
                                   "b"),
            "a?b");
}

TEST(Windows1252Test, AsciiCaseFoldingLeavesHighBytesAlone) {
  // AsciiLower and EqualsIgnoringAsciiCase fold only A to Z. Bytes above 0x7F compare as they are,
  // and strings of different lengths are never equal.
  EXPECT_EQ(AsciiLower("BOOK/Index.HTM\xC9"), "book/index.htm\xC9");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("BOOK/A.htm", "book/a.HTM"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC9", "\xE9"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("a", "ab"));
}

TEST(Windows1252Test, CodePageCaseFoldingPairsTheCodePagesLetters) {
  // EqualsIgnoringCase1252 also pairs the code page's accented and other non-ASCII capitals with
  // their small letters, while Windows1252Lower leaves non-letters such as '[' alone.
  EXPECT_TRUE(EqualsIgnoringCase1252("BOOK/\xC9T\xC9.htm", "book/\xE9t\xE9.HTM"));  // E acute
  EXPECT_TRUE(
      EqualsIgnoringCase1252("\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"));  // caron pairs, OE, Y
  EXPECT_FALSE(EqualsIgnoringCase1252("\xD7", "\xF7"));  // multiplication and division signs
  EXPECT_FALSE(EqualsIgnoringCase1252("\xDF", "\xFF"));  // sharp s has no capital here
  EXPECT_EQ(Windows1252Lower('Q'), 'q');
  EXPECT_EQ(Windows1252Lower('['), '[');
}

}  // namespace
}  // namespace quire
