/*
 * Checks FindIgnoringAsciiCase on every marking width that ForEachMarkingWidth offers. It runs a
 * table of edge cases, then random texts compared against lower-casing the text and calling find,
 * then a walk through a long text with widely spaced matches. Needles are always given in lower
 * case, and only ASCII letters match their upper case.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/Ascii.h"
#include "support/ByteMarks.h"
#include "support/CaselessFind.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// The reference result: the guard gives npos for an empty needle or a start past the end, as the
// table expects, where find would report an empty needle at from. The needle must already be lower
// case, since only the text is lowered.
std::size_t FindPlainly(std::string_view text, std::string_view lower_needle, std::size_t from) {
  if (lower_needle.empty() || from > text.size()) return std::string_view::npos;
  return AsciiLower(text).find(lower_needle, from);
}

struct FindCase {
  const char* why;
  std::string text;
  std::string needle;
  std::size_t from;
  std::size_t expected;
};

TEST(CaselessFindTest, FindsTheFirstPlaceIgnoringAsciiCaseOnly) {
  constexpr std::size_t kNone = std::string_view::npos;
  const std::string far(100, 'x');
  const FindCase kCases[] = {
      {"any letter case", "x<PaRaM ", "<param", 0, 1},
      {"one byte short", "<para", "<param", 0, kNone},
      {"other letters keep their case", "\xC9t\xC9", "\xE9t\xE9", 0, kNone},
      {"the 0x20 bit only folds letters", "\x1C/title", "</title", 0, kNone},
      {"a digit is no letter", "<p0ram", "<param", 0, kNone},
      {"from skips earlier places", "<b><b>", "<b>", 1, 3},
      {"from past the end", "<b>", "<b>", 4, kNone},
      {"empty needle", "abc", "", 0, kNone},
      {"short needles too", "xAb", "ab", 0, 1},
      {"at the very end, past the blocks", far + "</TITLE", "</title", 0, 100},
      {"the first of several", far + "<param" + far + "<param", "<param", 0, 100},
      {"a candidate cut off by the end", far + "<pa", "<param", 0, kNone},
  };
  ForEachMarkingWidth([&](const char* width) {
    SCOPED_TRACE(width);
    for (const FindCase& row : kCases) {
      SCOPED_TRACE(row.why);
      EXPECT_EQ(FindIgnoringAsciiCase(row.text, row.needle, row.from), row.expected);
    }
  });
}

// Every position and text size around the vector sizes, on every width,
// against lower-casing the text and searching it.
TEST(CaselessFindTest, AgreesWithSearchingTheLowerCasedText) {
  ForEachMarkingWidth([](const char* width) {
    SCOPED_TRACE(width);
    // Seeded inside the lambda, so each width is checked against the same texts.
    std::mt19937 random(31);
    const std::string kBytes = "<>/pPaArRmMtT\x1C\x80 ";
    std::uniform_int_distribution<std::size_t> pick(0, kBytes.size() - 1);
    for (const std::string needle : {"<param", "</title", "<t", "ram"}) {
      for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t size = static_cast<std::size_t>(round % 120);
        while (text.size() < size) text += kBytes[pick(random)];
        // On every third round the needle is planted in the text, in upper case when the round is
        // also even, so matches are not left to chance.
        if (round % 3 == 0 && size > needle.size()) {
          std::string placed = needle;
          if (round % 2 == 0) {
            for (char& c : placed) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
          }
          // The start lands in 1..size-n: for size 20 and "<param" (n 6), round 27 gives 14 - 27 %
          // 14 = 1.
          text.replace(
              size - needle.size() - static_cast<std::size_t>(round) % (size - needle.size()),
              needle.size(), placed);
        }
        // From cycles through 0..6, so the shortest texts are also searched from past their end.
        const std::size_t from = static_cast<std::size_t>(round) % 7;
        ASSERT_EQ(FindIgnoringAsciiCase(text, needle, from), FindPlainly(text, needle, from))
            << "needle " << needle << ", from " << from << ", text " << text;
      }
    }
  });
}

// Every place of a long text in turn, as the title's last "</title" is
// found: the stretch marked grows past the first small ones.
TEST(CaselessFindTest, FindsEveryPlaceOfALongTextInTurn) {
  std::string text;
  std::vector<std::size_t> expected;
  // Gaps of 5000 and 20000 put later matches far beyond the first, small stretches; expected holds
  // where each "</TiTlE" begins.
  for (std::size_t gap : {1, 7, 300, 5000, 20000, 3}) {
    text.append(gap, 'x');
    expected.push_back(text.size());
    text += "</TiTlE";
  }
  std::vector<std::size_t> found;
  for (std::size_t at = FindIgnoringAsciiCase(text, "</title"); at != std::string_view::npos;
       at = FindIgnoringAsciiCase(text, "</title", at + 1)) {
    found.push_back(at);
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace quire
