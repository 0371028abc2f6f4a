#include <gtest/gtest.h>

#include "container/FileNameIndex.h"

namespace quire {
namespace {

TEST(FileNameIndexTest, FindsTheFirstLineOfANameInAnyCase) {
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
  index.Build(lines);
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

TEST(FileNameIndexTest, FindNextWalksEveryLineOfOneNameInOrder) {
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
  index.Build(lines);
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
  index.Build(distinct);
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

}  // namespace
}  // namespace quire
