// Truncated and bit-flipped books: every result must be a clean success or
// one clean error message, never a crash, hang or read outside the data (the
// sanitizer build checks the last part).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "container/BookContainer.h"
#include "container/BookWriter.h"
#include "container/tests/TestBooks.h"

namespace quire {
namespace {

bool IsCleanError(const Status& status) {
  const std::string& message = status.message();
  for (const char* prefix :
       {"Book is damaged: ", "Not a Windows executable: ", "Resource EBOOK not found", "File \""}) {
    if (message.rfind(prefix, 0) == 0) return message.find('\n') == std::string::npos;
  }
  return false;
}

// Opens `book` and reads everything it offers; returns how many steps failed.
// Every failure must be a clean error. (A cut or flipped book may also read
// without error: its last 4 bytes can happen to point at bytes that parse.)
int ReadEverything(const std::string& book) {
  auto container = BookContainer::Open(MemoryBytes(book));
  if (!container.ok()) {
    EXPECT_TRUE(IsCleanError(container.status())) << container.status().message();
    return 1;
  }
  int failures = 0;
  auto check = [&failures](const Status& status) {
    if (status.ok()) return;
    ++failures;
    EXPECT_TRUE(IsCleanError(status)) << status.message();
  };
  BookSettings settings;
  check((*container)->ReadSettings(settings));
  check((*container)->ReadTailBlock(settings));
  for (const std::string& line : (*container)->FileTable()) {
    MemoryStream output;
    check((*container)->ReadFileBytes(line.substr(0, line.find('=')), output));
  }
  return failures;
}

TEST(CorruptionTest, TruncatedBookAtEveryOffset) {
  const std::string book = testing::SampleBook();
  ASSERT_FALSE(book.empty());
  EXPECT_EQ(ReadEverything(book), 0);
  for (std::size_t size = 0; size < book.size(); ++size) {
    SCOPED_TRACE(size);
    ReadEverything(book.substr(0, size));
  }
}

// The PE image stays valid and only the resource is cut, so the settings
// area and the file records meet every possible end.
TEST(CorruptionTest, TruncatedResourceAtEveryOffset) {
  auto resource = BuildBookResource(testing::SampleFiles(), testing::FullSettings());
  ASSERT_TRUE(resource.ok());
  for (std::size_t size = 0; size < resource->size(); ++size) {
    SCOPED_TRACE(size);
    auto file = BuildPeExecutable(resource->substr(0, size));
    ASSERT_TRUE(file.ok());
    std::string book = *file;
    book += TailBlockBytes(testing::FullSettings(), static_cast<std::int32_t>(book.size()));
    ReadEverything(book);
  }
}

TEST(CorruptionTest, FlippedBytesEverywhere) {
  const std::string book = testing::SampleBook();
  for (std::size_t at = 0; at < book.size(); ++at) {
    for (unsigned char mask : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE(::testing::Message() << "offset " << at << " mask " << int(mask));
      std::string damaged = book;
      damaged[at] = static_cast<char>(damaged[at] ^ mask);
      ReadEverything(damaged);
    }
  }
}

TEST(CorruptionTest, LyingLengthsInTheSettingsArea) {
  // Every 4-byte window of the settings area and the tail set to huge and
  // negative values: lengths, counts and offsets all get a turn.
  const std::string book = testing::SampleBook();
  for (std::size_t at = 0; at + 4 <= book.size(); ++at) {
    for (const char* value : {"\xFF\xFF\xFF\x7F", "\x00\x00\x00\x80", "\xFF\xFF\xFF\xFF"}) {
      SCOPED_TRACE(at);
      std::string damaged = book;
      damaged.replace(at, 4, value, 4);
      ReadEverything(damaged);
    }
  }
}

}  // namespace
}  // namespace quire
