// quire-tool epub, run as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/tests/Epubcheck.h"
#include "tools/quire-tool/tests/ToolRunner.h"

namespace {

using quire::tool::testing::ToolRunner;
using ::testing::HasSubstr;

TEST(EpubCommandTest, WritesTheEpubAndReportsErrors) {
  ToolRunner runner;
  quire::BookSettings settings;
  settings.BookId = "TOOL";
  const std::string book =
      runner.WriteBook("book.exe", {{"book/index.htm", "<p>Hello", "", "*", ""}}, settings);
  const std::string out = (runner.folder() / "book.epub").string();

  const auto written = runner.Run({"epub", book, out});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  std::ifstream in(out, std::ios::binary);
  // A ZIP local header starts with "PK" and places the entry name at byte 30. So bytes 30 to 37
  // reading "mimetype" mean that entry comes first in the archive.
  std::string head(38, '\0');
  in.read(head.data(), 38);
  EXPECT_EQ(head.substr(0, 2), "PK");
  EXPECT_EQ(head.substr(30, 8), "mimetype");
  const quire::testing::EpubcheckResult check = quire::testing::RunEpubcheck(out);
  // The test fails if epubcheck could not run at all, rather than passing without a check.
  ASSERT_TRUE(check.ran) << check.output;
  EXPECT_TRUE(check.Clean()) << check.output;

  const auto missing = runner.Run({"epub", book + ".missing", out + "2"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("quire-tool: "));
  EXPECT_THAT(missing.err, HasSubstr(book + ".missing"));
  // A failed conversion must not leave an OUT file behind.
  EXPECT_FALSE(std::filesystem::exists(out + "2"));

  const auto usage = runner.Run({"epub", book});
  EXPECT_EQ(usage.status, 1);
  EXPECT_THAT(usage.err, HasSubstr("usage: quire-tool epub BOOK OUT.epub"));

  // The top-level listing shows each command's name followed by its usage.
  EXPECT_THAT(runner.Run({"--help"}).out, HasSubstr("epub BOOK OUT.epub"));
}

}  // namespace
