/*
 * Tests the executable resource reader on the stub that BuildPeExecutable writes, on a fixture
 * linked with an icon, and through wrestool. Each damage case starts from a fresh stub, edits one
 * field at an offset built from the layout constants below, then checks the message and the error
 * kind. A missing signature gives IsNotAnExecutable and later damage gives IsCorruption. A missing
 * EBOOK is IsNotABook through FindEbookResource but only IsNotFound through FindPeResource.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "container/BookWriter.h"
#include "container/PeResources.h"

namespace quire {
namespace {

using ::testing::HasSubstr;

// Writes little-endian without bounds checks, so `at + 4` must not exceed the size; 0x80000058
// becomes the bytes 58 00 00 80.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Offsets inside the image that BuildPeExecutable writes.
constexpr std::size_t kPe = 0x40;
// The optional header starts after the 4-byte "PE" signature and the 20-byte file header, at 64 +
// 24 = 88, the offset the error messages give.
constexpr std::size_t kOptional = kPe + 24;
// The stub's optional header is 224 bytes, so its section table starts at 88 + 224 = 312.
constexpr std::size_t kSection = kOptional + 224;
// In the stub's tree, the root directory header is at 0 and its type entry at 16. The name
// directory is at 24 with its entry at 40, and the language directory at 48 with its entry at 64.
// The data entry (RVA, then size) is at 72, the length-prefixed UTF-16 name at 88, and the
// resource bytes at 104.
constexpr std::size_t kTree = 0x200;

std::string Stub(const std::string& resource = "payload") {
  auto file = BuildPeExecutable(resource);
  EXPECT_TRUE(file.ok());
  return *file;
}

TEST(PeResourcesTest, FindsTheResourceOfOurOwnStub) {
  const std::string file = Stub("the resource bytes");
  auto found = FindEbookResource(file);
  ASSERT_TRUE(found.ok()) << found.status().message();
  EXPECT_EQ(found->bytes, "the resource bytes");
  // The data follows the 104 bytes of tree in the file section, which the stub places at file
  // offset 0x200.
  EXPECT_EQ(found->file_offset, 0x200u + 104u);
  // Names compare case-insensitively, as Windows looks them up.
  EXPECT_TRUE(FindPeResource(file, kResourceTypeRcData, "ebook").ok());
}

TEST(PeResourcesTest, MissingResourceIsNotFound) {
  struct Case {
    const char* why;
    void (*edit)(std::string&);
  };
  // Each edit cuts one link on the way to EBOOK. Writing 0 to kOptional + 96 + 16 clears the third
  // data directory (8 bytes each, resource is index 2). A count of 2 at kOptional + 92 leaves that
  // directory out. Setting the high bit of the type field (0x80000058) makes it a name, not an id.
  // A length of 6 at the name string no longer matches the 5 characters of "EBOOK".
  const Case kCases[] = {
      {"no resource directory", [](std::string& f) { Put32(f, kOptional + 96 + 16, 0); }},
      {"fewer than three data directories", [](std::string& f) { Put32(f, kOptional + 92, 2); }},
      {"other type", [](std::string& f) { Put32(f, kTree + 16, 3); }},
      {"other name", [](std::string& f) { f[kTree + 88 + 2] = 'X'; }},
      {"longer name", [](std::string& f) { Put16(f, kTree + 88, 6); }},
      {"a type given by name, not id", [](std::string& f) { Put32(f, kTree + 16, 0x80000058); }},
      {"no language entry", [](std::string& f) { Put16(f, kTree + 48 + 14, 0); }},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    std::string file = Stub();
    row.edit(file);
    auto found = FindEbookResource(file);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.status().message(), "Resource EBOOK not found");
    // A program without the book's resource is no book; any other missing
    // resource is simply not found.
    EXPECT_TRUE(found.status().IsNotABook());
    // The same stub gives a different error kind through the general lookup, which has no notion
    // of a book.
    auto other = FindPeResource(file, kResourceTypeRcData, kEbookResourceName);
    EXPECT_TRUE(other.status().IsNotFound());
  }
}

TEST(PeResourcesTest, DamagedStructuresAreNamedWithTheirOffsets) {
  struct Case {
    const char* why;
    void (*edit)(std::string&);
    std::string message;
  };
  // Worked numbers behind the messages: 65535 sections of 40 bytes need 2621400 bytes, and 65535
  // type entries of 8 bytes need 524280 at 0x200 + 16 = 528. The high bit of 0x8FFFFFF0 marks a
  // directory, leaving offset 268435440. The data RVA 4200 is the section's 0x1000 plus 104. The
  // size 7 in the last case is the length of "payload".
  const Case kCases[] = {
      {"not MZ", [](std::string& f) { f[0] = 'Z'; },
       "Not a Windows executable: no \"MZ\" signature at offset 0"},
      {"only the signature", [](std::string& f) { f.resize(2); },
       "Book is damaged: DOS header field e_lfanew at offset 2 needs 4 bytes, 0 remain"},
      {"PE offset past the end", [](std::string& f) { Put32(f, 0x3C, 0x7FFFFFF0); },
       "Not a Windows executable: no \"PE\" signature at offset 2147483632"},
      {"PE signature wrong", [](std::string& f) { f[kPe] = 'N'; },
       "no \"PE\" signature at offset 64"},
      {"optional header larger than the file",
       [](std::string& f) { Put16(f, kPe + 4 + 16, 0xFFFF); },
       "Book is damaged: optional header at offset 88 needs 65535 bytes"},
      {"unknown optional header magic", [](std::string& f) { Put16(f, kOptional, 0x107); },
       "Book is damaged: optional header at offset 88 has magic 263, neither PE32 (267) nor "
       "PE32+ (523)"},
      {"optional header too short for its directories",
       [](std::string& f) { Put16(f, kPe + 4 + 16, 100); },
       "Book is damaged: resource data directory at offset 184 needs 8 bytes, 4 remain"},
      {"section table past the end", [](std::string& f) { Put16(f, kPe + 6, 0xFFFF); },
       "Book is damaged: section table at offset 312 needs 2621400 bytes"},
      {"resource directory in no section",
       [](std::string& f) { Put32(f, kOptional + 96 + 16, 0x9000); },
       "Book is damaged: resource directory at RVA 36864 lies in no section present in the file"},
      {"section data past the end of the file",
       [](std::string& f) { Put32(f, kSection + 20, 0x7FFFFFFF); },
       "lies in no section present in the file"},
      {"type directory claims more entries than fit",
       [](std::string& f) { Put16(f, kTree + 14, 0xFFFF); },
       "Book is damaged: resource type directory entries at offset 528 needs 524280 bytes"},
      {"name directory offset outside the section",
       [](std::string& f) { Put32(f, kTree + 20, 0x8FFFFFF0); },
       "Book is damaged: resource name directory at resource offset 268435440 lies outside the "
       "resource section"},
      {"type entry pointing at data", [](std::string& f) { Put32(f, kTree + 20, 24); },
       "Book is damaged: resource directory entry at offset 528 for resource type 10 points to "
       "data instead of a directory"},
      {"name string outside the section",
       [](std::string& f) { Put32(f, kTree + 24 + 16, 0x8FFFFFFF); },
       "Book is damaged: resource name string at resource offset 268435455 lies outside"},
      {"language entry pointing at a directory",
       [](std::string& f) { Put32(f, kTree + 48 + 20, 0x80000000); },
       "points to a directory instead of data"},
      {"data entry outside the section",
       [](std::string& f) { Put32(f, kTree + 48 + 20, 0xFFFFFF); },
       "Book is damaged: resource data entry at resource offset 16777215 lies outside"},
      {"data larger than its section", [](std::string& f) { Put32(f, kTree + 72 + 4, 0x10000000); },
       "Book is damaged: data of resource EBOOK (RVA 4200, 268435456 bytes) lies outside the "
       "file's sections"},
      {"data RVA before every section", [](std::string& f) { Put32(f, kTree + 72, 0x10); },
       "(RVA 16, 7 bytes) lies outside"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    std::string file = Stub();
    row.edit(file);
    auto found = FindEbookResource(file);
    ASSERT_FALSE(found.ok());
    EXPECT_THAT(found.status().message(), HasSubstr(row.message));
    // Without its signatures the file is no executable; past them, damage.
    const bool no_signature = row.message.find("signature") != std::string::npos;
    EXPECT_EQ(found.status().IsNotAnExecutable(), no_signature);
    EXPECT_EQ(found.status().IsCorruption(), !no_signature);
  }
}

// Resources by number and the first of a type, in an executable linked by
// binutils with an icon (tests/data/thumbnail/make-fixtures.sh): icon images
// 1 to 5 (the fifth a PNG) and group 1 listing them.
TEST(PeResourcesTest, FindsNumberedResourcesAndTheFirstOfAType) {
  std::ifstream in(std::string(QUIRE_TEST_DATA_DIR) + "/thumbnail/icon-book.exe", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  auto group = FindFirstPeResource(file, kResourceTypeGroupIcon);
  ASSERT_TRUE(group.ok()) << group.status().message();
  // A group icon resource is a 6-byte header followed by one 14-byte entry per image, here five.
  EXPECT_EQ(group->bytes.size(), 6u + 5 * 14);
  auto png = FindPeResourceById(file, kResourceTypeIcon, 5);
  ASSERT_TRUE(png.ok()) << png.status().message();
  // The fifth image is stored as PNG data rather than a bitmap, so it starts with the PNG
  // signature.
  EXPECT_TRUE(png->bytes.starts_with("\x89PNG"));
  EXPECT_EQ(png->bytes.size(), 881u);

  const auto missing = FindPeResourceById(file, kResourceTypeIcon, 6);
  EXPECT_TRUE(missing.status().IsNotFound());
  EXPECT_EQ(missing.status().message(), "Resource #6 not found");
  // A number is not a name: the EBOOK resource is named.
  EXPECT_TRUE(FindPeResourceById(file, kResourceTypeRcData, 1).status().IsNotFound());
  const auto no_group = FindFirstPeResource(Stub(), kResourceTypeGroupIcon);
  EXPECT_EQ(no_group.status().message(), "Resource of type 14 not found");
  // The first resource of a type also matches a named entry, so EBOOK counts as the first RCDATA.
  EXPECT_TRUE(FindFirstPeResource(Stub("abc"), kResourceTypeRcData).ok());
}

// wrestool (icoutils) reads our stub as Windows tools do.
TEST(PeResourcesTest, WrestoolListsTheStubsResource) {
  // Uses the shell's `command -v` so that a machine without the tool skips the test instead of
  // failing it.
  if (std::system("command -v wrestool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "wrestool (icoutils) is not installed";
  }
  // The inner block closes the stream, so the whole stub is on disk before wrestool reads it.
  const std::string path = std::string(QUIRE_BINARY_DIR) + "/container-wrestool-stub.exe";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string file = Stub(std::string(1000, 'x'));
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  // Error output joins the listing, so a failing pclose shows why.
  FILE* pipe = popen(("wrestool -l '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
  EXPECT_EQ(pclose(pipe), 0) << listing;
  // Type 10 is RCDATA, the type whose id the damage messages also print. The listed size must
  // equal the 1000 bytes given to Stub.
  EXPECT_THAT(listing, HasSubstr("--type=10 --name='EBOOK' --language=0"));
  EXPECT_THAT(listing, HasSubstr("size=1000"));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace quire
