#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "support/ByteMarks.h"

namespace quire {
namespace {

// The marks as positions, for messages and comparison.
std::set<std::size_t> Positions(const ByteMarks& marks, std::size_t begin, std::size_t end) {
  std::set<std::size_t> positions;
  for (std::size_t word = 0; word * 64 < end - begin; ++word) {
    for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
      positions.insert(begin + word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
    }
  }
  return positions;
}

// What each marking means, one position at a time.
struct Definitions {
  std::string_view text;
  bool Either(std::size_t at) const { return text[at] == '<' || text[at] == '>'; }
  bool AfterSet(std::size_t at, const NibbleSet& set) const {
    return at > 0 && text[at] == '<' && set.Contains(static_cast<unsigned char>(text[at - 1]));
  }
  bool Three(std::size_t at, const ThreeBytes& three) const {
    if (text.size() - at < 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) | three.fold[i]) != three.value[i]) {
        return false;
      }
    }
    return true;
  }
};

TEST(NibbleSetTest, HoldsEveryByteAddedAndLittleElse) {
  NibbleSet set;
  for (const unsigned char byte : {'a', 'A', 'q', '\xE9', ' '}) set.Add(byte);
  for (const unsigned char byte : {'a', 'A', 'q', '\xE9', ' '}) EXPECT_TRUE(set.Contains(byte));
  // Nothing with a high nibble no added byte has (modulo 8) gets in.
  for (const unsigned char byte : {'0', '<', '\x10', '\x90'}) EXPECT_FALSE(set.Contains(byte));
  EXPECT_FALSE(NibbleSet().Contains('a'));
}

// Every width, every stretch position around the vector sizes and the
// text's edges, against the definitions: the marks are exactly the
// positions the definitions give, and nothing outside [begin, end).
TEST(ByteMarksTest, EveryWidthMarksExactlyWhatTheDefinitionSays) {
  std::mt19937 random(4096);
  const std::string kBytes = "<>aAbB\x80\xE9 q";
  std::uniform_int_distribution<std::size_t> pick(0, kBytes.size() - 1);
  NibbleSet set;
  set.Add('a');
  set.Add('B');
  ThreeBytes three;
  three.value = {'<', 'a', 'b'};
  three.fold = {0, 0x20, 0x20};
  int widths = 0;
  ForEachMarkingWidth([&](const char* width) {
    ++widths;
    SCOPED_TRACE(width);
    for (int round = 0; round < 600; ++round) {
      std::string text;
      const std::size_t size = static_cast<std::size_t>(round) % 150 + (round % 50 == 0 ? 5000 : 0);
      while (text.size() < size) text += kBytes[pick(random)];
      std::uniform_int_distribution<std::size_t> place(0, size);
      std::size_t begin = place(random), end = place(random);
      if (begin > end) std::swap(begin, end);
      end = std::min(end, begin + kMarkSpan);
      const Definitions plain{text};
      std::set<std::size_t> either, after, three_places;
      for (std::size_t at = begin; at < end; ++at) {
        if (plain.Either(at)) either.insert(at);
        if (plain.AfterSet(at, set)) after.insert(at);
        if (plain.Three(at, three)) three_places.insert(at);
      }
      ByteMarks marks;
      marks.fill(~std::uint64_t{0});  // stale bits must not survive
      MarkEitherByte(text, begin, end, '<', '>', marks);
      ASSERT_EQ(Positions(marks, begin, end), either) << begin << "-" << end << " of " << text;
      marks.fill(~std::uint64_t{0});
      MarkByteAfterSet(text, begin, end, '<', set, marks);
      ASSERT_EQ(Positions(marks, begin, end), after) << begin << "-" << end << " of " << text;
      marks.fill(~std::uint64_t{0});
      MarkThreeBytes(text, begin, end, three, marks);
      ASSERT_EQ(Positions(marks, begin, end), three_places)
          << begin << "-" << end << " of " << text;
      // Bits past the stretch in its last word are clear.
      if ((end - begin) % 64 != 0) {
        ASSERT_EQ(marks[(end - begin) / 64] >> ((end - begin) % 64), 0u);
      }
    }
  });
  // The portable width at least; on x86 the vector widths too.
  EXPECT_GE(widths, 1);
}

}  // namespace
}  // namespace quire
