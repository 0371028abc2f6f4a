/*
 * Tests for BookContainer, which opens a book executable, reads its settings area, tail block and
 * file table, and copies out the files stored in its EBOOK resource. Resources are either written
 * by hand, byte by byte, or produced by BuildBookExecutable from testing::SampleFiles and
 * testing::FullSettings. BookAround and BookWithFileTable wrap a resource into an executable, and
 * OpenBook opens it from memory. Other cases write the bytes to a temporary folder and open them
 * by path, so the mapped-file and pread paths of ByteSource run too. Failures are checked by
 * status kind and by the wording of their messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <span>

#include "container/BookContainer.h"
#include "container/BookWriter.h"
#include "container/tests/TestBooks.h"

namespace quire {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Wraps a hand-made EBOOK resource into a book executable with an empty tail.
std::string BookAround(const std::string& resource) {
  // EXPECT rather than ASSERT because a helper that returns a value cannot use ASSERT; the failure
  // is still recorded with the builder's message.
  auto file = BuildPeExecutable(resource);
  EXPECT_TRUE(file.ok()) << file.status().message();
  std::string book = *file;
  // The tail block starts where the image ends, so the image's current size is the offset
  // TailBlockBytes is given for the block's closing offset integer.
  book += TailBlockBytes(BookSettings(), static_cast<std::int32_t>(book.size()));
  return book;
}

// A folder of the test's own, removed with everything in it.
class TestFolder {
 public:
  TestFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer; the folder
    // name is unique for each TestFolder.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quire-container-test.XXXXXX").string();
    // Throwing makes the test fail instead of carrying on with the unreplaced template as its
    // path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TestFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a folder left behind is not a
    // test failure.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::unique_ptr<BookContainer> OpenBook(const std::string& book) {
  auto container = BookContainer::Open(MemoryBytes(book));
  // On failure the test is marked failed and nullptr comes back, so callers ASSERT_TRUE(container)
  // before using it.
  EXPECT_TRUE(container.ok()) << container.status().message();
  return container.ok() ? std::move(container).value() : nullptr;
}

// The format's worked example: 102 bytes, one stored file of five bytes, no
// bookmarks, no intro, no toolbar.
std::string WorkedExampleResource() {
  std::string out;
  // FileOffset 0 in the file-table line points at this length integer; the record takes 4 + 5 = 9
  // bytes, so the settings area begins at 9, the value the trailer gives.
  WriteBookInteger(out, 5);
  out += "Hello";
  // The file-table string is 17 bytes after its 4-byte length, so the settings area so far runs
  // from 9 to 30.
  WriteBookString(out, "book/a.htm=*\t*\t\t0");
  WriteBookInteger(out, 0);  // no bookmarks
  WriteBookInteger(out, 0);  // reserved string
  WriteBookInteger(out, 640);
  WriteBookInteger(out, 480);
  out += std::string("\0\1\1\1", 4);  // maximised, sizeable, copy, sequential
  WriteBookInteger(out, 0);           // AboutText
  out += std::string("\1\0\0", 3);    // status bar, no intro, no toolbar
  out += std::string(33, '\0');       // reserved block
  WriteBookInteger(out, 0);           // reserved line list
  WriteBookInteger(out, 0);           // trailer: reserved
  // Byte total: 9 for the record, 21 for the file table, 16 for four integers, 4 flag bytes, 4 for
  // AboutText, 3 flag bytes, 33 reserved, 4 for the line list and 8 for the trailer, giving 102.
  WriteBookInteger(out, 9);           // trailer: settings offset
  return out;
}

TEST(BookContainerTest, WorkedExample) {
  const std::string resource = WorkedExampleResource();
  ASSERT_EQ(resource.size(), 102u);
  auto container = OpenBook(BookAround(resource));
  ASSERT_TRUE(container);
  // The resource locator must hand back exactly the bytes placed in the image: nothing cut off and
  // nothing added.
  EXPECT_EQ(container->ResourceBytes(), resource);
  BookSettings settings;
  Status status = container->ReadSettings(settings);
  ASSERT_TRUE(status.ok()) << status.message();
  BookSettings expected;
  expected.FileTable = {"book/a.htm=*\t*\t\t0"};
  expected.WindowWidth = 640;
  expected.WindowHeight = 480;
  expected.SizeableBorder = expected.AllowCopy = expected.SequentialNavigation = true;
  expected.ShowStatusBar = true;
  EXPECT_EQ(settings, expected);
  // File names are matched case-insensitively, so every spelling reaches the same record.
  for (const char* name : {"book/a.htm", "BOOK/A.HTM", "Book/A.htm"}) {
    SCOPED_TRACE(name);
    MemoryStream output;
    status = container->ReadFileBytes(name, output);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(output.Data(), "Hello");
  }
}

TEST(BookContainerTest, FileTableCanStayInTheContainer) {
  auto container = OpenBook(testing::SampleBook());
  BookSettings settings;
  // kLeaveInContainer skips copying the lines into settings.FileTable; they stay reachable only as
  // views into the container.
  ASSERT_TRUE(
      container->ReadSettings(settings, BookContainer::FileTableCopy::kLeaveInContainer).ok());
  EXPECT_TRUE(settings.FileTable.empty());
  ASSERT_EQ(container->FileTableViews().size(), 4u);
  EXPECT_EQ(container->FileTableViews()[1], "book/pictures/dot.gif=\t\t\t26");
  // FileTable() copies exactly the lines FileTableViews() shows, in the same order.
  EXPECT_EQ(container->FileTable(), std::vector<std::string>(container->FileTableViews().begin(),
                                                             container->FileTableViews().end()));
  MemoryStream output;
  ASSERT_TRUE(container->ReadFileBytes("BOOK/PICTURES/DOT.GIF", output).ok());
  EXPECT_EQ(output.Data(), "GIF89a");
}

TEST(BookContainerTest, EveryFieldRoundTripsThroughTheWriter) {
  const std::string book = testing::SampleBook();
  auto container = OpenBook(book);
  ASSERT_TRUE(container);
  BookSettings settings;
  ASSERT_TRUE(container->ReadSettings(settings).ok());
  ASSERT_TRUE(container->ReadTailBlock(settings).ok());
  BookSettings expected = testing::FullSettings();
  // The writer builds the file table from the stored files, so the expected value takes it from
  // the container rather than from FullSettings.
  expected.FileTable = container->FileTable();
  EXPECT_EQ(settings, expected);
  ASSERT_EQ(container->FileTable().size(), 4u);
  EXPECT_EQ(container->FileTable()[0], "book/index.htm=*\t*\t\t0");
  for (const StoredFile& file : testing::SampleFiles()) {
    SCOPED_TRACE(file.Name);
    MemoryStream output;
    ASSERT_TRUE(container->ReadFileBytes(file.Name, output).ok());
    EXPECT_EQ(output.Data(), file.Content);
  }
}

// Settings whose conditional records are left out: the records after them
// must follow directly.
TEST(BookContainerTest, ConditionalRecordsFollowTheirFlags) {
  struct Case {
    const char* why;
    void (*edit)(BookSettings&);
  };
  const Case kCases[] = {
      {"no intro, no toolbar: records 14 and 15 follow record 13",
       [](BookSettings& s) { s.ShowIntro = false, s.ShowToolbar = false; }},
      {"start message instead of a splash picture: one string, no bitmap, seconds or flag",
       [](BookSettings& s) { s.IntroIsPicture = false, s.StartMessage = "Welcome"; }},
      {"no captions: button records are glyph and tag only",
       [](BookSettings& s) {
         s.ShowCaptions = false;
         for (auto& b : s.Buttons) b.Caption.clear();
       }},
      {"toolbar without buttons", [](BookSettings& s) { s.Buttons.clear(); }},
      {"no header picture, no sales page",
       [](BookSettings& s) { s.ShowHeaderPicture = s.HasSalesPage = false; }},
      {"empty page variables", [](BookSettings& s) { s.PageVariables.clear(); }},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    BookSettings written = testing::FullSettings();
    // Each row switches off one flag, or a few, on top of FullSettings before the book is written.
    row.edit(written);
    // Fields that hang on a switched-off flag are not written, so they read back as defaults;
    // `expected` clears them the same way. The intro case clears before the picture case, so the
    // splash fields are cleared either way.
    BookSettings expected = written;
    if (!expected.ShowIntro) {
      expected.IntroIsPicture = false, expected.SplashPicture.reset();
      expected.SplashSeconds = 0, expected.SplashClickCloses = false;
    }
    if (expected.ShowIntro && !expected.IntroIsPicture) {
      expected.SplashPicture.reset(), expected.SplashSeconds = 0;
      expected.SplashClickCloses = false;
    }
    if (!expected.ShowToolbar) {
      expected.ToolbarAtBottom = false, expected.ToolbarColor = 0;
      expected.ShowCaptions = false, expected.Buttons.clear();
    }
    if (!expected.ShowHeaderPicture) {
      expected.HeaderTransparent = false, expected.HeaderPicture.reset();
      expected.HeaderLink.clear();
    }
    if (!expected.HasSalesPage) expected.SalesPageText.clear();
    auto book = BuildBookExecutable(testing::SampleFiles(), written);
    ASSERT_TRUE(book.ok());
    auto container = OpenBook(*book);
    BookSettings settings;
    ASSERT_TRUE(container->ReadSettings(settings).ok());
    Status status = container->ReadTailBlock(settings);
    ASSERT_TRUE(status.ok()) << status.message();
    // Only the file table is taken from what was read, because the writer makes it up from the
    // stored files.
    expected.FileTable = settings.FileTable;
    EXPECT_EQ(settings, expected);
  }
}

TEST(BookContainerTest, ButtonCountOfZeroOrBelowReadsNoButtons) {
  // The lowest int32 is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // an int. All three counts, including zero, must yield an empty button list.
  for (std::int32_t count : {0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(count);
    BookSettings settings;
    settings.ShowToolbar = true;
    std::string area = SettingsAreaBytes(settings);
    // The count is the last integer before the 33-byte block and the list.
    const std::size_t count_at = area.size() - 4 - 33 - 4;
    std::string encoded;
    WriteBookInteger(encoded, count);
    area.replace(count_at, 4, encoded);
    std::string resource = area;
    // Trailer: a reserved integer, then settings offset 0, since the settings area starts at the
    // resource's first byte here.
    WriteBookInteger(resource, 0);
    WriteBookInteger(resource, 0);
    auto container = OpenBook(BookAround(resource));
    BookSettings read;
    Status status = container->ReadSettings(read);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_TRUE(read.Buttons.empty());
  }
}

TEST(BookContainerTest, ReservedFieldsAreSkippedWhateverTheyHold) {
  // Every reserved field gets a value a default writer would never produce; the reader must step
  // over each one and still end up at the fields that follow.
  ReservedFields reserved;
  reserved.SettingsString = "anything";
  reserved.ToolbarValue = -5;
  reserved.Block = std::string(33, '\xFF');
  reserved.SettingsLines = {"a", "b"};
  reserved.TailString = "tail";
  reserved.TrailerValue = 12345;
  auto book = BuildBookExecutable(testing::SampleFiles(), testing::FullSettings(), reserved);
  ASSERT_TRUE(book.ok());
  auto container = OpenBook(*book);
  BookSettings settings;
  ASSERT_TRUE(container->ReadSettings(settings).ok());
  ASSERT_TRUE(container->ReadTailBlock(settings).ok());
  BookSettings expected = testing::FullSettings();
  expected.FileTable = settings.FileTable;
  EXPECT_EQ(settings, expected);
}

// A resource whose file table is given as raw text, with stored records
// "first" at offset 0 and "second" at offset 9 and an empty one at 19.
std::unique_ptr<BookContainer> BookWithFileTable(const std::string& table_text) {
  std::string resource;
  // Each record is a 4-byte length and its bytes: "first" spans 0 to 8, "second" begins at 4 + 5 =
  // 9, and the empty record at 9 + 4 + 6 = 19.
  WriteBookString(resource, "first");   // offset 0
  WriteBookString(resource, "second");  // offset 9
  WriteBookString(resource, "");        // offset 19
  // 23 here: the settings area begins with the file-table string written below.
  const auto settings_offset = static_cast<std::int32_t>(resource.size());
  BookSettings settings;
  std::string area = SettingsAreaBytes(settings);
  // An empty file table is written as one zero length integer of 4 bytes; erasing it lets the raw
  // text take its place.
  area.erase(0, 4);                       // drop the empty file table...
  WriteBookString(resource, table_text);  // ...and put the raw one in its place
  resource += area;
  WriteBookInteger(resource, 0);
  WriteBookInteger(resource, settings_offset);
  auto container = OpenBook(BookAround(resource));
  BookSettings read;
  Status status = container->ReadSettings(read);
  // EXPECT, not ASSERT, so a failed read is reported and the container is still returned.
  EXPECT_TRUE(status.ok()) << status.message();
  return container;
}

TEST(BookContainerTest, FileTableLinesReadAlikeWhateverTheirBreaks) {
  // CR, LF and CRLF breaks, with and without a trailing break; none may leave an empty line or a
  // stray CR in a line.
  for (const char* text :
       {"book/a.htm=\t\t\t0\rbook/b.htm=\t\t\t9\r", "book/a.htm=\t\t\t0\nbook/b.htm=\t\t\t9\n",
        "book/a.htm=\t\t\t0\r\nbook/b.htm=\t\t\t9"}) {
    SCOPED_TRACE(text);
    auto container = BookWithFileTable(text);
    EXPECT_EQ(container->FileTable(),
              (std::vector<std::string>{"book/a.htm=\t\t\t0", "book/b.htm=\t\t\t9"}));
  }
}

TEST(BookContainerTest, ReadFileBytesFindsTheFirstLineOfAName) {
  struct Case {
    const char* why;
    std::string name;
    std::string content;
  };
  auto container = BookWithFileTable(
      "book/Dup.htm=\t\t\t0\r"
      "book/DUP.HTM=\t\t\t9\r"
      "book/\xC9t\xE9.htm=\t\t\t9\r"
      "book/empty.htm=\t\t\t19\r"
      "book/extra.htm=*\t*\tx\t0\tmore\r");
  const Case kCases[] = {
      {"names differing only in case: the first line wins", "book/dup.htm", "first"},
      {"the second spelling still finds the first line", "BOOK/DUP.HTM", "first"},
      {"Windows-1252 letters fold: \xC9/\xE9", "book/\xE9T\xC9.htm", "second"},
      {"a record of length 0 is an empty file", "book/empty.htm", ""},
      {"a fifth field does not disturb FileOffset", "book/extra.htm", "first"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    MemoryStream output;
    Status status = container->ReadFileBytes(row.name, output);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(output.Data(), row.content);
  }
  EXPECT_EQ(container->FindFileTableLine("book/dup.htm"), 0u);
  // 0xC9 in the table and 0xE9 in the query fold to each other.
  EXPECT_EQ(container->FindFileTableLine("book/\xE9t\xE9.htm"), 2u);
}

TEST(BookContainerTest, ReadFileBytesAppendsAtTheStreamPosition) {
  auto container = BookWithFileTable("book/a.htm=\t\t\t9");
  MemoryStream output(std::string("0123456789"));
  // The six bytes of "second" overwrite positions 3 to 8, leaving the final '9'. The position ends
  // at 3 + 6 = 9, not at the end of the data.
  output.Seek(3);
  ASSERT_TRUE(container->ReadFileBytes("book/a.htm", output).ok());
  EXPECT_EQ(output.Data(), "012second9");
  EXPECT_EQ(output.Position(), 9u);
}

TEST(BookContainerTest, ReadFileBytesFailuresLeaveTheContainerUsable) {
  struct Case {
    const char* why;
    std::string name;
    std::string message;
  };
  // "in-content" points at offset 5, inside the record of "first": the four bytes read there as a
  // length run past the resource, and the message names offset 9, where that record's data would
  // begin.
  auto container = BookWithFileTable(
      "book/short.htm=*\t*\r"
      "book/empty-offset.htm=\t\t\t\r"
      "book/letters.htm=\t\t\t12a\r"
      "book/negative.htm=\t\t\t-4\r"
      "book/past-end.htm=\t\t\t999999999999999999999\r"
      "book/in-content.htm=\t\t\t5\r"
      "book/ok.htm=\t\t\t9\r");
  const Case kCases[] = {
      {"no such line", "book/missing.htm", "File \"book/missing.htm\" is not in the book"},
      {"fewer than four fields: FileOffset is empty", "book/short.htm",
       "Book is damaged: the file-table line of \"book/short.htm\" has FileOffset \"\", not a "
       "decimal integer"},
      {"empty FileOffset", "book/empty-offset.htm", "not a decimal integer"},
      {"FileOffset with letters", "book/letters.htm", "has FileOffset \"12a\""},
      {"negative FileOffset", "book/negative.htm",
       "Book is damaged: FileOffset -4 of \"book/negative.htm\" lies outside the EBOOK resource"},
      {"FileOffset far past the end", "book/past-end.htm", "lies outside the EBOOK resource"},
      {"a record whose length runs past the end", "book/in-content.htm",
       "Book is damaged: the record of \"book/in-content.htm\" at offset 9 needs"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    // Each failure must leave the output untouched, and the healthy line must still read
    // afterwards, so no failure leaves bad state behind in the container.
    MemoryStream output(std::string("kept"));
    Status status = container->ReadFileBytes(row.name, output);
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.message(), HasSubstr(row.message));
    // Only a missing name counts as NotFound; every malformed line counts as corruption.
    EXPECT_EQ(status.IsNotFound(), row.name == "book/missing.htm");
    EXPECT_EQ(status.IsCorruption(), row.name != "book/missing.htm");
    EXPECT_EQ(output.Data(), "kept");
    MemoryStream good;
    ASSERT_TRUE(container->ReadFileBytes("book/ok.htm", good).ok());
    EXPECT_EQ(good.Data(), "second");
  }
}

// StoredFileSizes reads the lengths from the file, many at a time, not
// through the mapping: it must answer as StoredFileBytes does, line by line,
// whichever way the file is read (one piece by pread, many through the ring,
// or bytes held in memory).
TEST(BookContainerTest, StoredFileSizesAnswerAsStoredFileBytes) {
  const std::string table =
      "book/first.htm=\t\t\t0\r"
      "book/short.htm=*\t*\r"
      "book/letters.htm=\t\t\t12a\r"
      "book/negative.htm=\t\t\t-4\r"
      "book/past-end.htm=\t\t\t999999999999999999999\r"
      "book/in-content.htm=\t\t\t5\r"
      "book/second.htm=\t\t\t9\r"
      "book/empty.htm=\t\t\t19\r";
  const std::unique_ptr<BookContainer> in_memory = BookWithFileTable(table);
  const TestFolder folder;
  const std::string path = (folder.path() / "book.exe").string();
  // The in-memory book is written to disk so the same bytes can also be opened by path and read
  // through the mapping.
  std::ofstream(path, std::ios::binary) << in_memory->FileBytes();
  auto mapped = BookContainer::Open(path);
  ASSERT_TRUE(mapped.ok()) << mapped.status().message();
  BookSettings settings;
  // The in-memory container already ran ReadSettings inside BookWithFileTable; this gives the
  // mapped one the same file table.
  ASSERT_TRUE((*mapped)->ReadSettings(settings).ok());

  // Index 8 is one past the last of the eight table lines. The repeated 6 and 0 check that asking
  // for the same line twice in one batch gives the same answer.
  const std::vector<std::size_t> lines = {0, 1, 2, 3, 4, 5, 6, 7, 8, 6, 0};
  for (const BookContainer* container : {in_memory.get(), mapped->get()}) {
    const std::vector<Result<std::size_t>> together = container->StoredFileSizes(lines);
    ASSERT_EQ(together.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(lines[i]));
      const std::vector<Result<std::size_t>> alone =
          container->StoredFileSizes(std::span(&lines[i], 1));
      const Result<std::string_view> bytes = container->StoredFileBytes(lines[i]);
      // The batched size and the size asked for alone must both match StoredFileBytes, in success
      // and in the exact failure message.
      for (const Result<std::size_t>& size : {together[i], alone[0]}) {
        ASSERT_EQ(size.ok(), bytes.ok());
        if (bytes.ok()) {
          EXPECT_EQ(*size, bytes->size());
        } else {
          EXPECT_EQ(size.status().message(), bytes.status().message());
        }
      }
    }
    // "first" is 5 bytes, "second" 6 and the record at 19 is empty.
    EXPECT_EQ(*together[0], 5u);
    EXPECT_EQ(*together[6], 6u);
    EXPECT_EQ(*together[7], 0u);
  }
}

// Pieces of a mapped file come from the file, one by pread or many through
// the ring, and a file cut short since it was mapped fails the pieces past
// its new end, where reading the mapping would fault; pieces outside the
// source fail as such, for bytes in memory too.
TEST(ByteSourceTest, CopyPiecesReadsTheFileAndNamesWhatFails) {
  const TestFolder folder;
  const std::string path = (folder.path() / "bytes").string();
  std::ofstream(path, std::ios::binary) << "0123456789";
  auto mapped = MapFile(path);
  ASSERT_TRUE(mapped.ok()) << mapped.status().message();
  const std::unique_ptr<ByteSource> in_memory = MemoryBytes("0123456789");
  using Failure = ByteSource::CopyFailure;
  struct Piece {
    std::uint64_t offset;
    std::size_t size;
    Failure failure;       // while the file is whole
    Failure after_cut;     // once it holds 4 bytes (a mapped file only)
    std::string expected;  // the bytes when read
  };
  // After the cut the file holds "0123". Pieces past byte 4 that still lie within the 10 mapped
  // bytes fail as I/O errors. Pieces beyond the mapped size stay kNotThere. A zero-length piece at
  // offset 10 is still inside.
  const Piece kPieces[] = {
      {0, 4, Failure::kNone, Failure::kNone, "0123"},
      {6, 4, Failure::kNone, Failure::kIoError, "6789"},
      {2, 4, Failure::kNone, Failure::kIoError, "2345"},
      {10, 0, Failure::kNone, Failure::kNone, ""},
      {8, 4, Failure::kNotThere, Failure::kNotThere, ""},
      {11, 0, Failure::kNotThere, Failure::kNotThere, ""},
      {~std::uint64_t{0} - 1, 4, Failure::kNotThere, Failure::kNotThere, ""},
  };
  const auto copy = [&](const ByteSource& source, std::size_t count, bool cut) {
    std::vector<std::string> buffers;
    std::vector<ByteSource::CopyPiece> pieces;
    // Buffers start as '?' so that bytes a copy did not write show up in the comparison.
    for (std::size_t i = 0; i < count; ++i) buffers.emplace_back(kPieces[i].size, '?');
    for (std::size_t i = 0; i < count; ++i) pieces.push_back({kPieces[i].offset, buffers[i]});
    // Every piece is copied in one call, so the batch sizes 1 to 7 below cover both the
    // single-piece read and the many-piece read.
    source.CopyPieces(pieces);
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      const Failure expected = cut ? kPieces[i].after_cut : kPieces[i].failure;
      EXPECT_EQ(pieces[i].failure, expected);
      if (expected == Failure::kNone) {
        EXPECT_EQ(buffers[i], kPieces[i].expected);
      }
    }
  };
  const std::size_t all = std::size(kPieces);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "whole");
    // The cut happens after the mapping exists, so the mapped size stays 10 while the file itself
    // holds 4 bytes.
    if (cut) std::filesystem::resize_file(path, 4);
    for (std::size_t count = 1; count <= all; ++count) {
      SCOPED_TRACE(std::to_string(count) + " pieces");
      copy(**mapped, count, cut);
      // Memory bytes cannot be cut short, so they are checked only while the file is whole.
      if (!cut) copy(*in_memory, count, false);
    }
  }
}

TEST(BookContainerTest, DamagedSettingsNameTheRecordAndOffset) {
  // Record 10 (AboutText) claims 5000 bytes where few remain.
  BookSettings settings;
  std::string resource;
  // The layout follows the worked example's settings area: empty file table, no bookmarks, empty
  // reserved string, width 1, height 2, four flag bytes, then AboutText.
  WriteBookLineList(resource, {});
  WriteBookLineList(resource, {});
  WriteBookString(resource, "");
  WriteBookInteger(resource, 1);
  WriteBookInteger(resource, 2);
  resource += std::string(4, '\0');
  const std::size_t about_at = resource.size();
  WriteBookInteger(resource, 5000);
  resource += std::string(200, 'x');
  WriteBookInteger(resource, 0);
  WriteBookInteger(resource, 0);
  auto container = OpenBook(BookAround(resource));
  Status status = container->ReadSettings(settings);
  ASSERT_FALSE(status.ok());
  // The offset named is where the text's bytes would start, after its length integer. The 208
  // remaining bytes are the 200 'x' plus the 8-byte trailer.
  EXPECT_EQ(status.message(), "Book is damaged: record \"AboutText\" at offset " +
                                  std::to_string(about_at + 4) + " needs 5000 bytes, 208 remain");
}

TEST(BookContainerTest, DamagedTrailersAndTailOffsets) {
  struct Case {
    const char* why;
    std::string book;
    bool tail;  // the failure is in ReadTailBlock, not ReadSettings
    std::string message;
  };
  std::string negative_settings_offset;
  WriteBookInteger(negative_settings_offset, 0);
  // The resource is just its 8-byte trailer, so any settings offset below 0 or above 8 lies
  // outside it.
  WriteBookInteger(negative_settings_offset, -1);
  std::string settings_past_end;
  WriteBookInteger(settings_past_end, 0);
  WriteBookInteger(settings_past_end, 9);
  std::string good = testing::SampleBook();
  std::string tail_past_end = good;
  // The book's last 4 bytes are the tail block offset; these little-endian bytes make it
  // 2147483647.
  tail_past_end.replace(tail_past_end.size() - 4, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  std::string tail_negative = good;
  // These bytes read as -2.
  tail_negative.replace(tail_negative.size() - 4, 4, std::string("\xFE\xFF\xFF\xFF", 4));
  const Case kCases[] = {
      {"resource shorter than its trailer", BookAround("1234567"), false,
       "Book is damaged: the EBOOK resource holds 7 bytes, too few for its 8-byte trailer"},
      {"negative settings offset", BookAround(negative_settings_offset), false,
       "gives settings offset -1, outside the EBOOK resource (8 bytes)"},
      {"settings offset past the resource", BookAround(settings_past_end), false,
       "gives settings offset 9, outside"},
      {"tail offset past the file", tail_past_end, true,
       "Book is damaged: the tail block offset 2147483647 at file offset"},
      {"negative tail offset", tail_negative, true, "the tail block offset -2 at file offset"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    auto container = OpenBook(row.book);
    ASSERT_TRUE(container);
    BookSettings settings;
    // Trailer and settings offsets fail in ReadSettings, tail offsets only in ReadTailBlock; Open
    // itself must succeed for every row.
    Status status =
        row.tail ? container->ReadTailBlock(settings) : container->ReadSettings(settings);
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.message(), HasSubstr(row.message));
  }
}

TEST(BookContainerTest, OpenNamesThePathOfAMissingOrOddFile) {
  struct Case {
    const char* why;
    std::string path;
    std::string message;
  };
  // QUIRE_BINARY_DIR names a directory. /dev/null is a character device, not a regular file, so it
  // is refused for that reason rather than for being empty. Every row must fail as an I/O error.
  const Case kCases[] = {
      {"missing", "/nonexistent/book.exe",
       "Cannot open book \"/nonexistent/book.exe\": No such file or directory"},
      {"a directory", QUIRE_BINARY_DIR,
       std::string("Cannot open book \"") + QUIRE_BINARY_DIR + "\": not a regular file"},
      {"an empty file", "/dev/null", "not a regular file"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    auto container = BookContainer::Open(row.path);
    ASSERT_FALSE(container.ok());
    EXPECT_THAT(container.status().message(), HasSubstr(row.message));
    EXPECT_TRUE(container.status().IsIoError());
  }
}

}  // namespace
}  // namespace quire
