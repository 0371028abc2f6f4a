/*
 * Tests the settings-file parser through Parse and the folder packer PackBook. Parse hands the
 * parser the file name test.settings and FakePicture, so picture keys become marked strings
 * without reading the disk, and error messages carry that file name. PackFolderTest gives each
 * test its own scratch folder under the build directory. The packed bytes are opened again with
 * BookContainer to check what was stored, so these tests depend on the reader as well as the
 * packer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "container/BookContainer.h"
#include "container/BookPackage.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Stands in for reading a picture file: every path turns into "BM:" plus the path. The one
// exception is missing.bmp, whose error text the parser must pass on after the key name.
Result<std::string> FakePicture(const std::string& path) {
  if (path == "missing.bmp") return Status::Error("Cannot read \"missing.bmp\"");
  return "BM:" + path;
}

// Every parse test goes through here, so a failure message begins with "test.settings:" and the
// line number.
Result<BookPackage> Parse(const std::string& text) {
  return ParseBookSettingsFile(text, "test.settings", FakePicture);
}

TEST(BookPackageTest, EveryFieldHasAKey) {
  // The raw string keeps backslash escapes for the parser to decode. The pieces outside it put
  // real UTF-8 bytes into AboutText and Title, and these must come out as single code-page bytes.
  const std::string text = R"(# A comment, then every field.
Bookmarks=eapp://book/index.htm\tHome\t
Bookmarks=http://example.org/\tSite\t*
WindowWidth=800
WindowHeight=-1
StartMaximized=true
SizeableBorder=yes
AllowCopy=1
SequentialNavigation=false
AboutText=Caf\xE9 \\ caf)"
                           "\xC3\xA9"
                           R"(\r\nline two
ShowStatusBar=true
ShowIntro=true
IntroIsPicture=true
SplashPicture=pictures/splash.bmp
SplashSeconds=3
SplashClickCloses=true
StartMessage=Hello
ShowToolbar=true
ToolbarAtBottom=true
ToolbarColor=0x00FF8000
ShowCaptions=true
Button=0
ButtonGlyph=glyphs/back.bmp
ButtonCaption=Back
Button=11
BookId=0123456789ABCDEF
Title=The “Title”
PageVariables=title=The Book
ShowHeaderPicture=true
HeaderTransparent=true
HeaderPicture=header.bmp
HeaderLink=http://example.org/
HasSalesPage=true
SalesPageText=<html>\x80</html>
CreatorName=Quire
AboutLinkText1=one
AboutLinkText2=two
HolderName=Holder
AboutIcon=icon.ico
  Indented = ignored-spaces-around-key
)";
  // Cuts the text just before the indented last line, so that line is never parsed here.
  auto package = Parse(text.substr(0, text.rfind("  Indented")));
  ASSERT_TRUE(package.ok()) << package.status().message();
  BookSettings expected;
  // Each repeated Bookmarks key adds one item. The \t escapes in the file become real tab bytes in
  // each item.
  expected.Bookmarks = {"eapp://book/index.htm\tHome\t", "http://example.org/\tSite\t*"};
  expected.WindowWidth = 800;
  expected.WindowHeight = -1;
  expected.StartMaximized = expected.SizeableBorder = expected.AllowCopy = true;
  expected.AboutText = "Caf\xE9 \\ caf\xE9\r\nline two";
  expected.ShowStatusBar = expected.ShowIntro = expected.IntroIsPicture = true;
  expected.SplashPicture = "BM:pictures/splash.bmp";
  expected.SplashSeconds = 3;
  expected.SplashClickCloses = true;
  expected.StartMessage = "Hello";
  expected.ShowToolbar = expected.ToolbarAtBottom = expected.ShowCaptions = true;
  expected.ToolbarColor = 0x00FF8000;
  // Button=0 opens a button, and the ButtonGlyph and ButtonCaption lines after it fill that
  // button. Button=11 gets no glyph line, so its glyph stays empty (nullopt) and its caption stays
  // "".
  expected.Buttons = {{std::string("BM:glyphs/back.bmp"), 0, "Back"}, {std::nullopt, 11, ""}};
  expected.BookId = "0123456789ABCDEF";
  expected.Title = "The \x93Title\x94";
  expected.PageVariables = {"title=The Book"};
  expected.ShowHeaderPicture = expected.HeaderTransparent = true;
  expected.HeaderPicture = "BM:header.bmp";
  expected.HeaderLink = "http://example.org/";
  expected.HasSalesPage = true;
  expected.SalesPageText = "<html>\x80</html>";
  expected.CreatorName = "Quire";
  expected.AboutLinkText1 = "one";
  expected.AboutLinkText2 = "two";
  expected.HolderName = "Holder";
  expected.AboutIcon = "BM:icon.ico";
  EXPECT_EQ(package->Settings, expected);
}

// File= opens an entry, and each File... key after it applies to the newest entry.
// DefaultSearchMark is kept apart on the package.
TEST(BookPackageTest, FilesMarksAndReservedFields) {
  auto package = Parse(
      "DefaultSearchMark=*\n"
      "File=book/index.htm\n"
      "FileSequenceMark=*\n"
      "File=book/b.htm\n"
      "FileSearchMark=\n"
      "FileReserved=r\n"
      "ReservedString=s\n"
      "ReservedToolbarValue=-3\n"
      "ReservedBlock=\\x01\\x02\n"
      "ReservedLines=one\n"
      "ReservedLines=two\n"
      "ReservedTailString=t\n"
      "ReservedTrailerValue=7\n");
  ASSERT_TRUE(package.ok()) << package.status().message();
  EXPECT_EQ(package->DefaultSearchMark, "*");
  ASSERT_EQ(package->ListedFiles.size(), 2u);
  EXPECT_EQ(package->ListedFiles[0].Name, "book/index.htm");
  EXPECT_EQ(package->ListedFiles[0].SequenceMark, "*");
  // The first file never got FileSearchMark, so it is nullopt. The second got an empty value,
  // which must stay "" and not become nullopt.
  EXPECT_EQ(package->ListedFiles[0].SearchMark, std::nullopt);
  EXPECT_EQ(package->ListedFiles[1].SearchMark, "");
  EXPECT_EQ(package->ListedFiles[1].Reserved, "r");
  EXPECT_EQ(package->Reserved.SettingsString, "s");
  EXPECT_EQ(package->Reserved.ToolbarValue, -3);
  // The two escaped bytes are padded with zeros up to 33 bytes: 2 + 31.
  EXPECT_EQ(package->Reserved.Block, std::string("\1\2") + std::string(31, '\0'));
  // Repeated ReservedLines keys accumulate in file order.
  EXPECT_EQ(package->Reserved.SettingsLines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(package->Reserved.TailString, "t");
  EXPECT_EQ(package->Reserved.TrailerValue, 7);
}

// A file that names no window size gets the reader's default, so that the
// book does not open in a window too small to use; a size given is kept,
// even 0.
TEST(BookPackageTest, AWindowSizeNotGivenIsTheDefault) {
  auto none = Parse("Title=t\n");
  ASSERT_TRUE(none.ok()) << none.status().message();
  EXPECT_EQ(none->Settings.WindowWidth, kDefaultWindowWidth);
  EXPECT_EQ(none->Settings.WindowHeight, kDefaultWindowHeight);
  auto given = Parse("WindowWidth=0\nWindowHeight=300\n");
  ASSERT_TRUE(given.ok()) << given.status().message();
  EXPECT_EQ(given->Settings.WindowWidth, 0);
  EXPECT_EQ(given->Settings.WindowHeight, 300);
}

TEST(BookPackageTest, MistakesNameTheLineAndKey) {
  struct Case {
    const char* text;
    const char* message;
  };
  // 4294967296 is one past the unsigned 32-bit range, and 0x100000000 needs 33 bits. The 34-byte
  // block is one over the 33-byte limit. The escaped newline in Bookmarks is refused once decoded,
  // because list items are stored one per line.
  const Case kCases[] = {
      {"Title", "test.settings:1: a line needs the form Key=Value"},
      {"\nColour=red", "test.settings:2: Colour: unknown key"},
      {"WindowWidth=wide", "test.settings:1: WindowWidth: \"wide\" is not an integer"},
      {"WindowWidth=4294967296", "WindowWidth: 4294967296 is out of range"},
      {"ToolbarColor=0x100000000", "ToolbarColor: 0x100000000 is out of range"},
      {"AllowCopy=maybe", "AllowCopy: \"maybe\" is not true or false"},
      {"Title=\\q", "Title: unknown escape \\q"},
      {"Title=\\x4", "Title: \\x needs two hexadecimal digits"},
      {"Title=ends\\", "Title: a backslash ends the value"},
      {"Title=\xE2\x86\x92", "Title: \"\xE2\x86\x92\" holds a character that Windows-1252 lacks"},
      {"Bookmarks=a\\nb", "Bookmarks: a list item cannot hold CR, LF or NUL"},
      {"ButtonCaption=x", "ButtonCaption: comes before any Button="},
      {"FileSearchMark=*", "FileSearchMark: comes before any File="},
      {"SplashPicture=missing.bmp", "SplashPicture: Cannot read \"missing.bmp\""},
      {"ReservedBlock=0123456789012345678901234567890123", "holds 34 bytes, at most 33"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.text);
    auto package = Parse(row.text);
    ASSERT_FALSE(package.ok());
    EXPECT_THAT(package.status().message(), HasSubstr(row.message));
  }
}

// Each test gets a folder named after itself, emptied first, so a run that crashed earlier leaves
// nothing behind. Write does not create folders: std::ofstream fails quietly when a parent is
// missing, so tests must create them first.
class PackFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(QUIRE_BINARY_DIR) /
            ("pack-test-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "site" / "book" / "sub");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(root_ / path, std::ios::binary);
    out << bytes;
  }
  fs::path root_;
};

// The file table lists z.htm first because the settings file names it. The rest follow in sorted
// order: a.htm, the accented name, then sub/m.gif. z.htm's line shows both the default search mark
// and its own sequence mark; the other lines carry only the default search mark.
TEST_F(PackFolderTest, ListedFilesFirstThenTheRestSorted) {
  Write("site/book/z.htm", "z");
  Write("site/book/a.htm", "a");
  Write("site/book/sub/m.gif", "m");
  Write("site/book/caf\xC3\xA9.htm", "accent");
  // The glyph is found next to the settings file, not in the site folder, and its raw bytes are
  // stored unchanged.
  Write("glyph.bmp", "BMglyph");
  Write("book.settings",
        "DefaultSearchMark=*\nFile=book/z.htm\nFileSequenceMark=*\n"
        "ShowToolbar=true\nButton=3\nButtonGlyph=glyph.bmp\nTitle=T\n");
  auto book = PackBook((root_ / "book.settings").string(), (root_ / "site").string());
  ASSERT_TRUE(book.ok()) << book.status().message();
  auto container = BookContainer::Open(MemoryBytes(*book));
  ASSERT_TRUE(container.ok()) << container.status().message();
  BookSettings settings;
  ASSERT_TRUE((*container)->ReadSettings(settings).ok());
  ASSERT_TRUE((*container)->ReadTailBlock(settings).ok());
  const std::vector<std::string> names = {"book/z.htm=*\t*\t\t0", "book/a.htm=*\t\t\t5",
                                          "book/caf\xE9.htm=*\t\t\t10", "book/sub/m.gif=*\t\t\t20"};
  EXPECT_EQ(settings.FileTable, names);
  ASSERT_EQ(settings.Buttons.size(), 1u);
  EXPECT_EQ(settings.Buttons[0].Glyph, "BMglyph");
  EXPECT_EQ(settings.Title, "T");
  MemoryStream bytes;
  // An upper-case name with the upper-case code-page letter still finds the stored file, so
  // lookups fold case across the code page too.
  ASSERT_TRUE((*container)->ReadFileBytes("book/CAF\xC9.htm", bytes).ok());
  EXPECT_EQ(bytes.Data(), "accent");
}

// These cases cover a listed file that is missing from the folder, a file listed twice, a folder
// that does not exist and a settings file that does not exist. Each must fail with a message
// naming the problem.
TEST_F(PackFolderTest, ProblemsWithTheFolder) {
  Write("site/book/a.htm", "a");
  Write("missing.settings", "File=book/nope.htm\n");
  Write("twice.settings", "File=book/a.htm\nFile=book/a.htm\n");
  struct Case {
    const char* settings;
    std::string folder;
    const char* message;
  };
  const Case kCases[] = {
      {"missing.settings", (root_ / "site").string(),
       "File \"book/nope.htm\" named in the settings is not under"},
      {"twice.settings", (root_ / "site").string(), "File \"book/a.htm\" is listed twice"},
      {"twice.settings", (root_ / "nothing").string(), "is not a folder"},
      {"absent.settings", (root_ / "site").string(), "absent.settings\": not a regular file"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.settings);
    auto book = PackBook((root_ / row.settings).string(), row.folder);
    ASSERT_FALSE(book.ok());
    EXPECT_THAT(book.status().message(), HasSubstr(row.message));
  }
}

// Packing an untrusted folder or settings file never stores a file from
// outside them: links inside the folder fail the pack, and pictures must be
// plain files below the settings file's folder.
TEST_F(PackFolderTest, NothingFromOutsideTheFolders) {
  Write("secret.txt", "SECRET");
  fs::create_directories(root_ / "conf" / "pics");
  Write("conf/pics/ok.bmp", "BMok");
  fs::create_symlink(root_ / "secret.txt", root_ / "conf" / "pics" / "link.bmp");
  fs::create_directory_symlink(root_, root_ / "conf" / "up");
  fs::create_directories(root_ / "filelink" / "book");
  // The relative target climbs from filelink/book back to the root, where secret.txt lives.
  fs::create_symlink("../../secret.txt", root_ / "filelink" / "book" / "s.htm");
  fs::create_directories(root_ / "dirlink");
  fs::create_directory_symlink(root_, root_ / "dirlink" / "outside");
  Write("site/book/a.htm", "a");
  struct Case {
    const char* line;
    const char* folder;
    const char* message;  // empty: the pack succeeds
  };
  // This line is built when the test runs because the root path is known only then. The pointer
  // taken with c_str() stays valid because absolute outlives the loop.
  const std::string absolute = "HeaderPicture=" + (root_ / "secret.txt").string();
  // The first row is the control case, showing that a plain picture below conf does pack. The
  // pics/../pics/ok.bmp row is refused even though that path ends back inside the folder.
  const Case kCases[] = {
      {"HeaderPicture=pics/ok.bmp", "site", ""},
      {"Title=T", "filelink", "\"book/s.htm\" is a symbolic link"},
      {"Title=T", "dirlink", "\"outside\" is a symbolic link"},
      {absolute.c_str(), "site", "must name a file below the settings file's folder"},
      {"SplashPicture=../secret.txt", "site", "must name a file below the settings file's folder"},
      {"AboutIcon=pics/../pics/ok.bmp", "site", "must name a file below"},
      {"ButtonGlyph=pics/link.bmp", "site", "\"pics/link.bmp\" is a symbolic link"},
      {"HeaderPicture=up/secret.txt", "site", "\"up\" is a symbolic link"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.line);
    // Button=1 comes first so that the ButtonGlyph row has a button to attach to; without it that
    // row would fail with a different error.
    Write("conf/book.settings", std::string("Button=1\n") + row.line + "\n");
    auto book =
        PackBook((root_ / "conf" / "book.settings").string(), (root_ / row.folder).string());
    if (*row.message == '\0') {
      EXPECT_TRUE(book.ok()) << book.status().message();
      continue;
    }
    ASSERT_FALSE(book.ok());
    EXPECT_THAT(book.status().message(), HasSubstr(row.message));
  }
}

}  // namespace
}  // namespace quire
