/*
 * Tests that RuffleFiles::Open loads a folder into files looked up by bare name with a MIME type,
 * that it gives nullptr for a folder without ruffle.js, and that RuffleFileName recognises only
 * the reserved root segment "/quire:ruffle/". Each test builds its files in a QTemporaryDir, which
 * deletes them when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "browser/RuffleFiles.h"

namespace quire {
namespace {

// ASSERT_TRUE only works in a function returning void, so on a failed open it ends this helper and
// the calling test keeps running.
void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(RuffleFilesTest, MapsTheScriptsAndTheModule) {
  QTemporaryDir folder;
  Write(folder.filePath("ruffle.js"), "player");
  Write(folder.filePath("core.ruffle.1.js"), "core");
  // The size 4 is needed because the literal begins with a NUL byte; without it the array would be
  // empty.
  Write(folder.filePath("module.wasm"), QByteArray("\0asm", 4));
  Write(folder.filePath("LICENSE_MIT"), "licence");
  const std::shared_ptr<const RuffleFiles> files = RuffleFiles::Open(folder.path());
  ASSERT_NE(files, nullptr);
  const struct {
    const char* name;
    const char* bytes;
    const char* type;
  } kServed[] = {
      {"ruffle.js", "player", "text/javascript"},
      {"core.ruffle.1.js", "core", "text/javascript"},
      {"module.wasm", "\0asm", "application/wasm"},
  };
  for (const auto& row : kServed) {
    SCOPED_TRACE(row.name);
    const RuffleFiles::File* file = files->Find(row.name);
    ASSERT_NE(file, nullptr);
    // A size of -1 reads up to the first NUL, which suits the text files; "\0asm" starts with NUL
    // and would give an empty array, so the row whose name starts with 'm' passes 4.
    EXPECT_EQ(file->bytes, QByteArray(row.bytes, row.name[0] == 'm' ? 4 : -1));
    EXPECT_EQ(file->mime_type, row.type);
  }
  // Only the player's own kinds of file are served.
  EXPECT_EQ(files->Find("LICENSE_MIT"), nullptr);
  // A name with a path part is not found, even though ruffle.js itself is served.
  EXPECT_EQ(files->Find("../ruffle.js"), nullptr);
  EXPECT_EQ(files->Find(""), nullptr);
}

TEST(RuffleFilesTest, AFolderWithoutThePlayerIsNone) {
  QTemporaryDir folder;
  Write(folder.filePath("core.ruffle.1.js"), "core");
  EXPECT_EQ(RuffleFiles::Open(folder.path()), nullptr);
  EXPECT_EQ(RuffleFiles::Open(QString()), nullptr);
  // A path that does not exist also gives nullptr.
  EXPECT_EQ(RuffleFiles::Open(folder.filePath("missing")), nullptr);
}

TEST(RuffleFilesTest, TheReservedPath) {
  const struct {
    const char* why;
    const char* path;
    // nullopt means the path is not reserved; an empty name means it is reserved but names no
    // file.
    std::optional<std::string_view> name;
  } kCases[] = {
      {"a player file", "/quire:ruffle/ruffle.js", "ruffle.js"},
      {"the folder itself is reserved too", "/quire:ruffle/", ""},
      {"a book page", "/index.htm", std::nullopt},
      {"not at the root", "/book/quire:ruffle/ruffle.js", std::nullopt},
      {"without the colon a book could own it", "/quireruffle/ruffle.js", std::nullopt},
      {"the segment must end", "/quire:ruffle", std::nullopt},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(RuffleFileName(row.path), row.name);
  }
}

}  // namespace
}  // namespace quire
