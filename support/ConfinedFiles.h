// Writing files whose names come from a book below a folder of ours, so that
// no name can leave the folder: the one place that checks such names and the
// one writer, used by movie extraction and by `quire-tool extract`. Plain
// POSIX (openat with O_NOFOLLOW): no library offers this check.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Status.h"

namespace quire {

// Owns an open file descriptor and closes it at scope exit.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the held descriptor (if any) and holds `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_;
};

// How a book's name is read as a path.
enum class NameRule {
  // As the book's own platform reads a path: "\" separates components like
  // "/", and empty and "." components are skipped.
  kBookPath,
  // Exactly as written: "\", empty and "." components are refused.
  kStrict,
};

// The path components of `name` below a folder. Refused (IsInvalidArgument,
// "Refused to write \"<name>\": <reason>") when the name is empty, absolute,
// holds a ":" (a drive letter or stream) or a NUL, has a ".." component, or
// breaks `rule`.
Result<std::vector<std::string>> ConfinedComponents(std::string_view name, NameRule rule);

struct WriteModes {
  mode_t folder = 0755;  // for folders made on the way
  mode_t file = 0644;    // for a new file
};

// Writes `bytes` to `name` below the folder open as `folder_descriptor`,
// making folders on the way. Never follows a symbolic link: a link, or
// anything but a regular file or folder, where a folder or the file should
// be is refused. Errors say "Refused to write \"<name>\": <reason>".
Status WriteFileUnder(int folder_descriptor, std::string_view name, NameRule rule,
                      std::string_view bytes, WriteModes modes = {});

}  // namespace quire
