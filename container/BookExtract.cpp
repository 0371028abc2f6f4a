/*
 * Writes every file-table entry of an opened book into a folder. Each stored name is decoded to
 * UTF-8, checked by ConfinedComponents, read by name through the container, and written with
 * WriteFileUnder relative to one opened folder descriptor.
 */
#include "container/BookExtract.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "container/FileTableEntry.h"
#include "support/ConfinedFiles.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {

Result<ExtractResult> ExtractBookFiles(BookContainer& container, const std::string& folder) {
  std::error_code error;
  // The error is ignored here; if the folder still cannot be opened, open below reports it with
  // errno.
  std::filesystem::create_directories(folder, error);
  FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    return Status::IoError("Cannot open folder \"" + folder + "\": " + std::strerror(errno));
  }
  ExtractResult result;
  for (const std::string& line : container.FileTable()) {
    const std::string_view stored_name = FileTableName(line);
    const std::string name = Windows1252ToUtf8(stored_name);
    // Each step runs only if the previous one passed, so only the first failure's message is kept
    // for the file and the loop moves on.
    Status status = ConfinedComponents(name, NameRule::kStrict).status();
    MemoryStream bytes;
    if (status.ok()) status = container.ReadFileBytes(stored_name, bytes);
    if (status.ok()) status = WriteFileUnder(root.get(), name, NameRule::kStrict, bytes.Data());
    if (status.ok()) {
      ++result.written;
    } else {
      result.problems.push_back(status.message());
    }
  }
  return result;
}

}  // namespace quire
