#include "container/FileNameIndex.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(index.Find(row.name), row.line);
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
