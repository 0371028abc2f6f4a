#include "container/BookExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "container/FileTableEntry.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// Closes a descriptor at scope exit.
class Descriptor {
 public:
  explicit Descriptor(int value = -1) : value_(value) {}
  ~Descriptor() {
    if (value_ >= 0) ::close(value_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  int get() const { return value_; }

 private:
  int value_;
};

Status Refuse(std::string_view name, const std::string& reason) {
  return Status::InvalidArgument("Refused to write \"" + std::string(name) + "\": " + reason);
}

}  // namespace

Status CheckExtractName(std::string_view name) {
  if (name.empty()) return Refuse(name, "the name is empty");
  if (name.front() == '/') return Refuse(name, "an absolute path");
  if (name.find('\\') != std::string_view::npos) return Refuse(name, "it holds a backslash");
  if (name.find(':') != std::string_view::npos) {
    return Refuse(name, "it holds a colon (a drive letter or stream)");
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('/', start);
    const std::string_view component =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (component.empty()) return Refuse(name, "it has an empty path component");
    if (component == "." || component == "..") {
      return Refuse(name, "it has a \"" + std::string(component) + "\" component");
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return Status::Ok();
}

Status WriteFileUnder(int folder_descriptor, std::string_view name, std::string_view bytes) {
  Status status = CheckExtractName(name);
  if (!status.ok()) return status;
  Descriptor current(::dup(folder_descriptor));
  if (current.get() < 0) return Refuse(name, std::strerror(errno));
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string component(name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) {
      Descriptor file(::openat(current.get(), component.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                               0644));
      if (file.get() < 0) {
        const int error = errno;
        return Refuse(name,
                      error == ELOOP ? "a symbolic link is in the way" : std::strerror(error));
      }
      struct stat info {};
      if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Refuse(name, "something other than a regular file is in the way");
      }
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t wrote = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
          if (errno == EINTR) continue;
          return Refuse(name, std::strerror(errno));
        }
        done += static_cast<std::size_t>(wrote);
      }
      return Status::Ok();
    }
    if (::mkdirat(current.get(), component.c_str(), 0755) != 0 && errno != EEXIST) {
      return Refuse(name, std::strerror(errno));
    }
    Descriptor next(::openat(current.get(), component.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      const int error = errno;
      return Refuse(name, error == ELOOP || error == ENOTDIR
                              ? "\"" + component + "\" is a symbolic link or not a folder"
                              : std::string(std::strerror(error)));
    }
    current = std::move(next);
    start = slash + 1;
  }
}

Result<ExtractResult> ExtractBookFiles(BookContainer& container, const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    return Status::IoError("Cannot open folder \"" + folder + "\": " + std::strerror(errno));
  }
  ExtractResult result;
  for (const std::string& line : container.FileTable()) {
    const std::string_view stored_name = FileTableName(line);
    const std::string name = Windows1252ToUtf8(stored_name);
    Status status = CheckExtractName(name);
    TMemoryStream bytes;
    if (status.ok()) status = container.ReadFileBytes(stored_name, bytes);
    if (status.ok()) status = WriteFileUnder(root.get(), name, bytes.Data());
    if (status.ok()) {
      ++result.written;
    } else {
      result.problems.push_back(status.message());
    }
  }
  return result;
}

}  // namespace quire
