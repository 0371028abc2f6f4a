#include <gtest/gtest.h>

#include <thread>

#include "container/FileNameIndex.h"

namespace quire {
namespace {

// Lookups answer alike whether the lines were indexed at once, are walked
// (deferred, switching to the index midway once two passes are walked), or
// were deferred and then indexed.
enum class Indexing { kAtOnce, kDeferred, kDeferredThenIndexed };

void Prepare(FileNameIndex& index, const std::vector<std::string_view>& lines, Indexing how) {
  if (how == Indexing::kAtOnce) {
    index.Build(lines);
    return;
  }
  index.Defer(lines);
  EXPECT_FALSE(index.Indexed());
  if (how == Indexing::kDeferredThenIndexed) {
    index.IndexNow();
    EXPECT_TRUE(index.Indexed());
  }
}

class FileNameIndexTest : public ::testing::TestWithParam<Indexing> {};

INSTANTIATE_TEST_SUITE_P(Indexing, FileNameIndexTest,
                         ::testing::Values(Indexing::kAtOnce, Indexing::kDeferred,
                                           Indexing::kDeferredThenIndexed));

TEST_P(FileNameIndexTest, FindsTheFirstLineOfANameInAnyCase) {
  const std::vector<std::string_view> lines = {
      "book/Index.htm=*\t*\t\t0",
      "book/index.HTM=\t\t\t10",          // same name, other case: never found
      "book/\xC0\x8A\x8C\x8E\x9F.htm=x",  // À Š Œ Ž Ÿ
      "book/\xD7.htm=times",              // × has no lower case
      "book/noequals",
      "=empty name",
      "book/abcdefghijklmnopqrstuvwxyz@[`{.htm",
  };
  FileNameIndex index;
  Prepare(index, lines, GetParam());
  struct Case {
    const char* why;
    std::string name;
    std::optional<std::size_t> line;
  };
  const Case kCases[] = {
      {"exact", "book/Index.htm", 0},
      {"other case finds the first line", "BOOK/INDEX.HTM", 0},
      {"Windows-1252 letters fold to their pairs", "book/\xE0\x9A\x9C\x9E\xFF.htm", 2},
      {"and back", "BOOK/\xC0\x8A\x8C\x8E\x9F.HTM", 2},
      {"x is not the multiplication sign", "book/x.htm", std::nullopt},
      {"\xF7 (division) is not \xD7's pair", "book/\xF7.htm", std::nullopt},
      {"multiplication sign itself", "book/\xD7.htm", 3},
      {"a line without '=' is all name", "book/NoEquals", 4},
      {"the empty name", "", 5},
      {"a prefix is not a match", "book/Index", std::nullopt},
      {"every ASCII letter folds, eight bytes at a time", "BOOK/ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{.HTM",
       6},
      {"the bytes around the letters do not", "book/abcdefghijklmnopqrstuvwxyz`{@[.htm",
       std::nullopt},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(index.Find(row.name), row.line);
  }
}

// Every line of one name, in table order, from Find and FindNext.
std::vector<std::size_t> LinesNamed(const FileNameIndex& index, std::string_view name) {
  std::vector<std::size_t> lines;
  for (auto line = index.Find(name); line; line = index.FindNext(*line)) lines.push_back(*line);
  return lines;
}

TEST_P(FileNameIndexTest, FindNextWalksEveryLineOfOneNameInOrder) {
  const std::vector<std::string_view> lines = {
      "book/a.htm=0",     // 0
      "book/b.htm=1",     // 1
      "BOOK/A.HTM=2",     // 2: same name as 0, other ASCII case
      "book/\xE9.htm=3",  // 3: é
      "book/b.htm=4",     // 4
      "book/\xC9.htm=5",  // 5: É, the pair of line 3's é
      "book/a.htm=6",     // 6: a third line of 0's name
      "book/c.htm=7",     // 7: alone
  };
  FileNameIndex index;
  Prepare(index, lines, GetParam());
  struct Case {
    const char* why;
    std::string name;
    std::vector<std::size_t> lines;
  };
  const Case kCases[] = {
      {"three lines in two cases, linked in table order", "Book/A.htm", {0, 2, 6}},
      {"two lines, the later one not right after", "book/B.HTM", {1, 4}},
      {"code page letter pairs share a chain", "book/\xC9.htm", {3, 5}},
      {"a name of one line ends at once", "book/c.htm", {7}},
      {"no line", "book/d.htm", {}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(LinesNamed(index, row.name), row.lines);
  }
  EXPECT_EQ(index.FindNext(lines.size()), std::nullopt) << "past the table";

  // Without shared names nothing is linked; a rebuild drops the old links.
  const std::vector<std::string_view> distinct = {"a=", "b=", "c="};
  Prepare(index, distinct, GetParam());
  for (std::size_t line = 0; line < distinct.size(); ++line) {
    EXPECT_EQ(index.FindNext(line), std::nullopt);
  }
}

TEST(FileNameIndexTest, ManyNamesAndAnEmptyIndex) {
  FileNameIndex index;
  EXPECT_EQ(index.Find("x"), std::nullopt);
  std::vector<std::string> lines;  // owned strings work as well as views
  for (int i = 0; i < 5000; ++i) lines.push_back("book/p" + std::to_string(i) + ".htm=");
  index.Build(lines);
  for (int i = 0; i < 5000; i += 7) {
    EXPECT_EQ(index.Find("BOOK/P" + std::to_string(i) + ".HTM"), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(index.Find("book/p5000.htm"), std::nullopt);
  const std::vector<std::string_view> none;
  index.Build(none);
  EXPECT_EQ(index.Find("book/p1.htm"), std::nullopt);
}

// Deferred lines are walked until two passes' worth is spent; then the
// lookup that would walk further indexes them.
TEST(FileNameIndexDeferredTest, LookupsIndexTheLinesOnceTheyHaveWalkedThemTwice) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("p" + std::to_string(i) + "=");
  const std::vector<std::string_view> lines(names.begin(), names.end());
  FileNameIndex index;
  index.Defer(lines);
  EXPECT_EQ(index.Find("P0"), 0u);              // 1 line walked
  EXPECT_EQ(index.Find("p99"), 99u);            // 101
  EXPECT_EQ(index.Find("none"), std::nullopt);  // 201: the allowance is spent
  EXPECT_FALSE(index.Indexed());
  EXPECT_EQ(index.Find("p50"), 50u);
  EXPECT_TRUE(index.Indexed());
}

// The reader indexes on a thread of its own while its window looks names up.
TEST(FileNameIndexDeferredTest, LookupsAnswerWhileAnotherThreadIndexes) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back("book/p" + std::to_string(i) + ".htm=x");
  names.push_back("BOOK/P7.HTM=second");
  const std::vector<std::string_view> lines(names.begin(), names.end());
  FileNameIndex index;
  index.Defer(lines);
  std::thread indexing([&index] { index.IndexNow(); });
  for (int round = 0; round < 200; ++round) {
    const int i = (round * 97) % 20000;
    ASSERT_EQ(index.Find("book/P" + std::to_string(i) + ".htm"), static_cast<std::size_t>(i));
    if (i == 7) {
      ASSERT_EQ(index.FindNext(7), 20000u);
    }
  }
  EXPECT_EQ(index.FindNext(7), 20000u);
  EXPECT_EQ(index.FindNext(20000), std::nullopt);
  indexing.join();
  EXPECT_TRUE(index.Indexed());
  EXPECT_EQ(index.Find("book/p19999.htm"), 19999u);
}

}  // namespace
}  // namespace quire
