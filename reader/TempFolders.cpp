/*
 * Makes, locks and removes the per-run temporary folders that hold written-out movies.
 * MakeTempFolder first sweeps the root of folders whose run has ended, then creates a uniquely
 * named folder and holds an exclusive flock on a lock file inside it for as long as the registry
 * keeps its descriptor. A sweep removes only folders whose lock it can take itself, so a folder
 * whose run still holds its lock is left alone. The registry maps each folder path to its lock
 * descriptor and is guarded by a mutex; dropping an entry releases that folder's lock.
 */
#include "reader/TempFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "support/ConfinedFiles.h"

namespace quire {
namespace {

constexpr char kLockName[] = ".quire-lock";

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
// Folder path to the descriptor that holds its lock.
std::map<std::string, FileDescriptor>& Registry() {
  static std::map<std::string, FileDescriptor> folders;
  return folders;
}

bool IsPlainNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '_';
}

// "<1 to 64 name characters>.<6 letters or digits>", as mkdtemp makes them.
bool LooksLikeOurFolder(std::string_view name) {
  // For example, "quire-book.a1B2c3" has its dot at 10 and six characters after it, so it passes.
  // "notes.txt" fails, as does a name that starts with the dot or has more than 64 characters
  // before it.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 64 || name.size() - dot - 1 != 6) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != dot && !IsPlainNameChar(name[i])) return false;
  }
  return true;
}

void RemoveTree(const std::string& folder) {
  std::error_code ignored;
  // remove_all deletes symbolic links themselves, never what they point to.
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

void RemoveAbandonedTempFolders(const std::string& root) {
  DIR* listing = ::opendir(root.c_str());
  if (listing == nullptr) return;
  // A duplicate of the listing's descriptor, so the FileDescriptor and closedir each close their
  // own.
  const FileDescriptor root_fd(::dup(::dirfd(listing)));
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!LooksLikeOurFolder(name)) continue;
    struct stat info {};
    // Symbolic links, non-folders and folders owned by other users are skipped.
    if (::fstatat(root_fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      continue;
    }
    const FileDescriptor folder(
        ::openat(root_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) continue;
    const FileDescriptor lock(
        ::openat(folder.get(), kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!lock.valid()) continue;  // no lock file: not a folder we can judge
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run lives
    RemoveTree(root + "/" + name);
  }
  ::closedir(listing);
}

Result<std::string> MakeTempFolder(const std::string& root, const std::string& name) {
  RemoveAbandonedTempFolders(root);
  std::string pattern = root + "/" + name + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Status::IoError("Cannot create the book's temporary folder in " + root + ": " +
                           std::strerror(errno));
  }
  // Locked under another name, then renamed: a sweeping run never sees the
  // lock file before it is held.
  const std::string pending = pattern + "/" + kLockName + ".new";
  FileDescriptor lock(
      ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::rename(pending.c_str(), (pattern + "/" + kLockName).c_str()) != 0) {
    const Status failed = Status::IoError("Cannot lock the book's temporary folder " + pattern +
                                          ": " + std::strerror(errno));
    RemoveTree(pattern);
    return failed;
  }
  const std::lock_guard<std::mutex> guard(RegistryMutex());
  Registry()[pattern] = std::move(lock);
  return pattern;
}

void RemoveTempFolder(const std::string& folder) {
  // The tree is removed while the lock is still held, so a sweep in another process cannot claim
  // the folder partway through the removal.
  RemoveTree(folder);
  const std::lock_guard<std::mutex> guard(RegistryMutex());
  Registry().erase(folder);  // closing the descriptor releases the lock
}

void RemoveAllTempFolders() {
  const std::lock_guard<std::mutex> guard(RegistryMutex());
  for (const auto& [folder, lock] : Registry()) RemoveTree(folder);
  Registry().clear();
}

}  // namespace quire
