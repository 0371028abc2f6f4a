/*
 * Splits a name from a book into path components that cannot leave a folder, then writes the file
 * by walking down from a duplicate of the folder's descriptor one component at a time. Missing
 * folders are made on the way, and each folder and the file are opened with O_NOFOLLOW, so no
 * symbolic link is followed. Every refusal goes through Refuse, so each message carries the name
 * and a reason.
 */
#include "support/ConfinedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quire {
namespace {

Status Refuse(std::string_view name, const std::string& reason) {
  return Status::InvalidArgument("Refused to write \"" + std::string(name) + "\": " + reason);
}

}  // namespace

// Closing first and then storing lets the move assignment hand over a descriptor without leaking
// the one held; a negative fd just empties the holder.
void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<std::vector<std::string>> ConfinedComponents(std::string_view name, NameRule rule) {
  if (name.empty()) return Refuse(name, "the name is empty");
  if (name.front() == '/' || name.front() == '\\') return Refuse(name, "an absolute path");
  if (name.find('\0') != std::string_view::npos) return Refuse(name, "it holds a NUL byte");
  if (name.find(':') != std::string_view::npos) {
    return Refuse(name, "it holds a colon (a drive letter or stream)");
  }
  const bool strict = rule == NameRule::kStrict;
  if (strict && name.find('\\') != std::string_view::npos) {
    return Refuse(name, "it holds a backslash");
  }
  const std::string_view separators = strict ? "/" : "/\\";
  std::vector<std::string> components;
  std::size_t start = 0;
  // The loop runs once more with start equal to the size, so a trailing separator yields an empty
  // last component: "a//b/" gives "a", "", "b", "". kBookPath keeps {"a", "b"}; kStrict refuses at
  // the first empty one.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of(separators, start), name.size());
    const std::string_view component = name.substr(start, end - start);
    if (component == "..") return Refuse(name, "it has a \"..\" component");
    if (component.empty() || component == ".") {
      if (strict) {
        return Refuse(name, component.empty() ? "it has an empty path component"
                                              : "it has a \".\" component");
      }
    } else {
      components.emplace_back(component);
    }
    start = end + 1;
  }
  if (components.empty()) return Refuse(name, "it names no file");
  return components;
}

Status WriteFileUnder(int folder_descriptor, std::string_view name, NameRule rule,
                      std::string_view bytes, WriteModes modes) {
  QUIRE_ASSIGN_OR_RETURN(const std::vector<std::string> components, ConfinedComponents(name, rule));
  // A duplicate, so replacing `current` while walking down closes only descriptors opened here,
  // never the caller's.
  FileDescriptor current(::dup(folder_descriptor));
  if (!current.valid()) return Refuse(name, std::strerror(errno));
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const std::string& component = components[i];
    // EEXIST is let through. Whether the existing entry is a folder and not a link is left to the
    // openat below, where O_DIRECTORY and O_NOFOLLOW make a link fail with ELOOP or ENOTDIR.
    if (::mkdirat(current.get(), component.c_str(), modes.folder) != 0 && errno != EEXIST) {
      return Refuse(name, std::strerror(errno));
    }
    FileDescriptor next(::openat(current.get(), component.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      const int error = errno;
      return Refuse(name, error == ELOOP || error == ENOTDIR
                              ? "\"" + component + "\" is a symbolic link or not a folder"
                              : std::string(std::strerror(error)));
    }
    current = std::move(next);
  }
  // O_NONBLOCK: a FIFO in the way must not wait for a reader.
  FileDescriptor file(::openat(current.get(), components.back().c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                               modes.file));
  if (!file.valid()) {
    const int error = errno;
    return Refuse(name, error == ELOOP ? "a symbolic link is in the way" : std::strerror(error));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Refuse(name, "something other than a regular file is in the way");
  }
  // write may take fewer bytes than offered, so the loop resumes after the part written and
  // retries on EINTR.
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(file.get(), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return Refuse(name, std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return Status::Ok();
}

}  // namespace quire
