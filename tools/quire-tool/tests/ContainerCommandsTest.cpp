// quire-tool's container commands, run as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "container/BookWriter.h"
#include "tools/quire-tool/tests/ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using quire::tool::testing::ToolOutput;
using ::testing::HasSubstr;
using ToolRun = ToolOutput;

// Each test gets a fresh folder from the runner. The fixture writes a small site, an icon and a
// settings file there. One file name and the Title carry é as UTF-8 bytes, so the tests check that
// non-ASCII text comes back out as UTF-8.
class ContainerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = runner_.folder();
    fs::create_directories(root_ / "site" / "book" / "pics");
    Write("site/book/index.htm", "<html>index</html>");
    // The explicit length of 8 keeps the embedded NUL bytes, which the plain C-string constructor
    // would stop at.
    Write("site/book/pics/dot.gif", std::string("GIF89a\0\1", 8));
    Write("site/book/caf\xC3\xA9.css", "body{}");
    // The explicit length of 4 keeps the embedded NUL bytes, as for the GIF above.
    Write("icon.ico", std::string("\0\0\1\0", 4));
    Write("book.settings",
          "File=book/index.htm\nDefaultSearchMark=*\nTitle=Caf\xC3\xA9\nAboutIcon=icon.ico\n"
          "ShowToolbar=true\nShowCaptions=true\nButton=9\nButtonCaption=About\n");
  }
  // The file is opened in binary so the bytes land unchanged. Its folder must already exist, as
  // SetUp ensures.
  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(root_ / path, std::ios::binary);
    out << bytes;
  }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  ToolRun Tool(const std::vector<std::string>& arguments) { return runner_.Run(arguments); }
  // pack takes SETTINGS, DIR and OUT. The site folder is DIR, so the stored names start at
  // "book/".
  ToolRun Pack() { return Tool({"pack", Path("book.settings"), Path("site"), Path("book.exe")}); }

  quire::tool::testing::ToolRunner runner_;
  fs::path root_;
};

TEST_F(ContainerCommandsTest, PackThenInfoAndLs) {
  ToolRun pack = Pack();
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.out, "");
  // RunPack writes OUT.part and renames it, so no .part file may remain after a successful pack.
  EXPECT_FALSE(fs::exists(root_ / "book.exe.part"));

  ToolRun info = Tool({"info", Path("book.exe")});
  ASSERT_EQ(info.status, 0) << info.err;
  // The offsets 0, 22 and 32 follow from the stored sizes. index.htm's 18 bytes plus 4 give 22,
  // and café.css's 6 bytes plus 4 give 32. Each stored file takes four bytes more than its length,
  // as the next test's offsets also show.
  EXPECT_THAT(info.out, HasSubstr("{\n  \"FileTable\": [\n    \"book/index.htm=*\\t\\t\\t0\",\n"
                                  "    \"book/café.css=*\\t\\t\\t22\",\n"
                                  "    \"book/pics/dot.gif=*\\t\\t\\t32\"\n  ],\n"));
  EXPECT_THAT(info.out,
              HasSubstr("  \"Buttons\": [\n    {\"Tag\": 9, \"Caption\": \"About\", "
                        "\"Glyph\": null}\n  ],\n  \"BookId\": \"\",\n  \"Title\": \"Café\",\n"));
  EXPECT_THAT(info.out, HasSubstr("  \"AboutIcon\": 4\n}\n"));

  ToolRun ls = Tool({"ls", Path("book.exe")});
  ASSERT_EQ(ls.status, 0) << ls.err;
  // The sizes 18, 6 and 8 are the byte counts SetUp wrote. The é name comes back as UTF-8.
  EXPECT_EQ(ls.out,
            "book/index.htm\t18\ttext/html\n"
            "book/café.css\t6\ttext/css\n"
            "book/pics/dot.gif\t8\timage/gif\n");
}

// Lines that share a name (letter case aside) all list the first one's
// size, as the reader serves that name; a damaged line gives one message and
// the lines after it are listed.
TEST_F(ContainerCommandsTest, LsListsEachNameAsServedAndGoesOnPastADamagedLine) {
  std::string resource;
  quire::WriteBookString(resource, "first");    // offset 0
  // "first" is 5 bytes, and its string takes 9 bytes of the resource, so the second string starts
  // at offset 9.
  quire::WriteBookString(resource, "second!");  // offset 9
  const auto settings_offset = static_cast<std::int32_t>(resource.size());
  quire::BookSettings settings;
  // Dup.htm and DUP.HTM differ only in letter case, so DUP.HTM lists the 5 bytes at offset 0
  // rather than the 7 at offset 9. other.txt at offset 9 shows that offset holds 7 bytes.
  // bad.htm's offset "12a" cannot be parsed.
  settings.FileTable = {"book/Dup.htm=\t\t\t0", "book/bad.htm=\t\t\t12a", "book/DUP.HTM=\t\t\t9",
                        "book/other.txt=\t\t\t9"};
  resource += quire::SettingsAreaBytes(settings);
  quire::WriteBookInteger(resource, 0);
  quire::WriteBookInteger(resource, settings_offset);
  auto book = quire::BuildPeExecutable(resource);
  ASSERT_TRUE(book.ok()) << book.status().message();
  *book += quire::TailBlockBytes(settings, static_cast<std::int32_t>(book->size()));
  Write("dup.exe", *book);

  ToolRun ls = Tool({"ls", Path("dup.exe")});
  // The one damaged line makes the status 1, yet the lines before and after it are still written.
  EXPECT_EQ(ls.status, 1);
  EXPECT_EQ(ls.out,
            "book/Dup.htm\t5\ttext/html\n"
            "book/DUP.HTM\t5\ttext/html\n"
            "book/other.txt\t7\ttext/plain\n");
  EXPECT_EQ(ls.err, "quire-tool: " + Path("dup.exe") +
                        ": Book is damaged: the file-table line of \"book/bad.htm\" has "
                        "FileOffset \"12a\", not a decimal integer\n");
}

TEST_F(ContainerCommandsTest, ExtractRoundTripsThePackedFolder) {
  ASSERT_EQ(Pack().status, 0);
  ToolRun extract = Tool({"extract", Path("book.exe"), Path("out")});
  ASSERT_EQ(extract.status, 0) << extract.err;
  // The é name is spelled as UTF-8 bytes, so extraction must recreate the same folder name that
  // pack read.
  for (const char* name : {"book/index.htm", "book/pics/dot.gif", "book/caf\xC3\xA9.css"}) {
    SCOPED_TRACE(name);
    std::ifstream a(root_ / "site" / name, std::ios::binary),
        b(root_ / "out" / name, std::ios::binary);
    ASSERT_TRUE(b.good());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
  }
}

TEST_F(ContainerCommandsTest, ExtractRefusesNamesThatLeaveTheFolderAndWritesTheRest) {
  // The book is built directly from StoredFile entries, so a name with a ".." component can be
  // stored.
  const std::vector<quire::StoredFile> files = {
      {"book/good.htm", "good", "", "", ""},
      {"../escape.htm", "evil", "", "", ""},
      {"book/sub/also-good.css", "fine", "", "", ""},
  };
  auto book = quire::BuildBookExecutable(files, quire::BookSettings());
  ASSERT_TRUE(book.ok());
  Write("evil.exe", *book);
  ToolRun extract = Tool({"extract", Path("evil.exe"), Path("out")});
  EXPECT_EQ(extract.status, 1);
  EXPECT_EQ(extract.err,
            "quire-tool: Refused to write \"../escape.htm\": it has a \"..\" component\n");
  EXPECT_TRUE(fs::exists(root_ / "out" / "book" / "good.htm"));
  EXPECT_TRUE(fs::exists(root_ / "out" / "book" / "sub" / "also-good.css"));
  // "../escape.htm" would have resolved to the folder above out. Nothing may be written there.
  EXPECT_FALSE(fs::exists(root_ / "escape.htm"));
}

TEST_F(ContainerCommandsTest, ErrorsGoToStandardErrorWithStatusOne) {
  Write("not-a-book.exe", "just text");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each failure must leave standard output empty. The messages are matched only as substrings,
  // since most begin with the full temporary path.
  const Case kCases[] = {
      {{"info", Path("missing.exe")}, "quire-tool: Cannot open book \""},
      {{"info", Path("not-a-book.exe")},
       "/not-a-book.exe: Not a Windows executable: no \"MZ\" signature at offset 0\n"},
      {{"info"}, "quire-tool: usage: quire-tool info BOOK\n"},
      {{"ls", Path("not-a-book.exe")}, "/not-a-book.exe: Not a Windows executable"},
      {{"pack", Path("missing.settings"), Path("site"), Path("x.exe")},
       "missing.settings\": not a regular file\n"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.arguments.front());
    ToolRun run = Tool(row.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr(row.message));
  }
}

}  // namespace
