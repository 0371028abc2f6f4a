#include "library/LibraryScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "support/ConfinedFiles.h"

namespace quire {
namespace {

// The resource name as a PE resource directory stores it: a 16-bit count,
// then UTF-16 characters.
constexpr std::string_view kResourceName{"\x05\0E\0B\0O\0O\0K\0", 12};

// A folder's identity, so that each is scanned once however it is reached.
using FolderId = std::pair<dev_t, ino_t>;

std::string Join(const std::string& folder, const char* name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

bool LooksLikeBook(std::string_view head) {
  if (head.size() < 2 || head.substr(0, 2) != "MZ") return false;
  return head.substr(0, std::min(head.size(), kBookHeadSize)).find(kResourceName) !=
         std::string_view::npos;
}

bool FileLooksLikeBook(const std::string& path) {
  // O_NONBLOCK: a FIFO must not hang the look.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) return false;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char head[kBookHeadSize];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t count = pread(file.get(), head + got, sizeof head - got, static_cast<off_t>(got));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  return LooksLikeBook(std::string_view(head, got));
}

Result<ScanOutcome> ScanFolder(LibraryDatabase& library, const std::string& folder,
                               const std::function<void(const LibraryBook&)>& on_book,
                               const std::atomic<bool>* stop) {
  std::error_code ignored;
  std::string root = std::filesystem::absolute(folder, ignored).lexically_normal().string();
  if (root.empty()) root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  struct stat info {};
  if (stat(root.c_str(), &info) != 0) {
    return Status::IoError("Cannot read the folder \"" + root + "\": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    return Status::InvalidArgument("\"" + root + "\" is not a folder");
  }
  {
    DIR* probe = opendir(root.c_str());
    if (probe == nullptr) {
      return Status::IoError("Cannot read the folder \"" + root + "\": " + std::strerror(errno));
    }
    closedir(probe);
  }

  ScanOutcome outcome;
  std::set<FolderId> visited{{info.st_dev, info.st_ino}};
  std::vector<std::string> pending{root};
  std::set<std::string> present;  // books found, by path
  const auto stopped = [stop] { return stop != nullptr && stop->load(); };

  while (!pending.empty() && !stopped()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    DIR* listing = opendir(current.c_str());
    if (listing == nullptr) {
      outcome.unreadable.push_back(current);
      continue;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
        continue;
      }
      names.emplace_back(entry->d_name);
    }
    closedir(listing);
    // In name order, so that a scan's report reads the same each time.
    std::sort(names.begin(), names.end());
    std::vector<std::string> subfolders;
    for (const std::string& name : names) {
      if (stopped()) break;
      const std::string path = Join(current, name.c_str());
      struct stat entry {};
      if (lstat(path.c_str(), &entry) != 0) continue;
      if (S_ISDIR(entry.st_mode)) {
        // Bind mounts may show one folder twice: it is scanned once.
        if (visited.insert({entry.st_dev, entry.st_ino}).second) subfolders.push_back(path);
        continue;
      }
      // A link to a file counts as the file; links to folders are not
      // followed (they may loop, or lead out of the folder).
      if (S_ISLNK(entry.st_mode) && (stat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode))) {
        continue;
      }
      if (!S_ISREG(entry.st_mode)) continue;
      ++outcome.files_looked_at;
      if (!FileLooksLikeBook(path)) continue;
      auto before = library.FindBookByPath(path);
      if (!before.ok()) return before.status();
      auto book = library.AddBook(path);
      if (!book.ok()) {
        // Not a book after all, or gone meanwhile; else the database failed.
        if (book.status().IsInvalidArgument() || book.status().IsNotFound()) continue;
        return book.status();
      }
      present.insert(book->path);
      if (*before && **before == *book) continue;  // as it was
      if (on_book) on_book(*book);
      (book->problem.empty() ? outcome.added : outcome.damaged).push_back(std::move(*book));
    }
    // Depth first, in name order.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
  if (stopped()) return outcome;

  // The library's books under the folder that are no longer books there. A
  // book in a folder that could not be read now is kept.
  auto books = library.Books();
  if (!books.ok()) return books.status();
  for (const LibraryBook& book : *books) {
    if (!IsUnder(book.path, root) || present.contains(book.path)) continue;
    const bool in_unreadable =
        std::any_of(outcome.unreadable.begin(), outcome.unreadable.end(),
                    [&book](const std::string& skipped) { return IsUnder(book.path, skipped); });
    if (in_unreadable) continue;
    struct stat file {};
    const bool gone = stat(book.path.c_str(), &file) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (!gone && S_ISREG(file.st_mode) && FileLooksLikeBook(book.path)) continue;
    if (Status status = library.RemoveBook(book.id); !status.ok()) return status;
    outcome.removed.push_back(book.path);
  }
  return outcome;
}

}  // namespace quire
