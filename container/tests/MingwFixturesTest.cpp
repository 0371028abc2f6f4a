// Books linked by a real Windows toolchain (tests/data/container/
// make-mingw-fixtures.sh): PE32 and PE32+ images whose resource directory
// windres wrote, with the EBOOK resource written independently of our writer.
#include <gtest/gtest.h>

#include <fstream>

#include "container/BookContainer.h"

namespace quire {
namespace {

// Opening in binary keeps the executable's bytes unchanged. A fixture that cannot be opened reads
// as an empty string, which the size check in the test rejects.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(QUIRE_TEST_DATA_DIR) + "/container/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The settings the fixture script wrote into both images. The test compares the whole object with
// ==, so any field left at its default here must also be at its default in the book.
BookSettings ExpectedSettings() {
  BookSettings s;
  s.FileTable = {"book/index.htm=*\t*\t\t19", "book/pic.bmp=\t\t\t0"};
  s.Bookmarks = {"eapp://book/index.htm\tHome\t", "http://example.org/\tSite\t*"};
  s.WindowWidth = 1024;
  s.WindowHeight = 768;
  s.SizeableBorder = true;
  s.SequentialNavigation = true;
  s.AboutText = "About the mingw book";
  s.ShowStatusBar = true;
  s.ShowIntro = true;
  s.StartMessage = "Hello from mingw";
  s.ShowToolbar = true;
  s.ToolbarAtBottom = true;
  s.ToolbarColor = 0x00336699;
  s.Buttons = {{std::nullopt, 3, ""}, {std::string("BMglyph"), 11, ""}};
  s.BookId = "00112233AABBCCDD";
  s.Title = "MinGW fixture";
  s.PageVariables = {"name=value", "other=2"};
  s.HasSalesPage = true;
  s.SalesPageText = "<html>sale</html>";
  s.CreatorName = "mingw";
  s.AboutLinkText1 = "http://example.org/";
  s.AboutLinkText2 = "mailto:a@example.org";
  s.HolderName = "Holder";
  // The explicit length of 8 keeps the leading zero bytes; a plain string literal would end at the
  // first zero.
  s.AboutIcon = std::string("\0\0\1\0icon", 8);
  return s;
}

TEST(MingwFixturesTest, BothImageKindsReadInFull) {
  struct Case {
    const char* file;
    std::uint16_t magic;  // of the optional header
  };
  // 0x10B and 0x20B are 267 and 523, the PE32 and PE32+ magics named in PeResourcesTest's error
  // messages.
  const Case kCases[] = {{"mingw-pe32.exe", 0x10B}, {"mingw-pe32plus.exe", 0x20B}};
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.file);
    const std::string bytes = ReadFixture(row.file);
    ASSERT_GT(bytes.size(), 0x40u);
    // e_lfanew sits at 0x3C in the DOS header, and only its low two bytes are combined here
    // (little-endian).
    const auto pe =
        static_cast<unsigned char>(bytes[0x3C]) | (static_cast<unsigned char>(bytes[0x3D]) << 8);
    // The magic opens the optional header, 24 bytes past e_lfanew: a 4-byte "PE" signature and a
    // 20-byte file header.
    EXPECT_EQ(static_cast<unsigned char>(bytes[pe + 24]) |
                  (static_cast<unsigned char>(bytes[pe + 25]) << 8),
              row.magic);

    auto container =
        BookContainer::Open(std::string(QUIRE_TEST_DATA_DIR) + "/container/" + row.file);
    ASSERT_TRUE(container.ok()) << container.status().message();
    BookSettings settings;
    Status status = (*container)->ReadSettings(settings);
    ASSERT_TRUE(status.ok()) << status.message();
    // ReadTailBlock adds to the same settings object after ReadSettings, so the comparison covers
    // what both calls fill in.
    status = (*container)->ReadTailBlock(settings);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(settings, ExpectedSettings());

    MemoryStream page, picture;
    // The upper-case name still finds "book/index.htm" from the file table, so lookup ignores
    // case.
    ASSERT_TRUE((*container)->ReadFileBytes("BOOK/INDEX.HTM", page).ok());
    EXPECT_EQ(page.Data(), "<html><body>Built by mingw</body></html>");
    ASSERT_TRUE((*container)->ReadFileBytes("book/pic.bmp", picture).ok());
    EXPECT_EQ(picture.Data(), "BM fake picture");
  }
}

}  // namespace
}  // namespace quire
