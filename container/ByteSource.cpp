#include "container/ByteSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quire {
namespace {

class MappedFile final : public ByteSource {
 public:
  MappedFile(void* address, std::size_t size) : address_(address), size_(size) {}
  ~MappedFile() override {
    if (address_ != nullptr) munmap(address_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view Bytes() const override {
    return address_ == nullptr ? std::string_view()
                               : std::string_view(static_cast<const char*>(address_), size_);
  }

 private:
  void* address_;
  std::size_t size_;
};

class HeldBytes final : public ByteSource {
 public:
  explicit HeldBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string_view Bytes() const override { return bytes_; }

 private:
  std::string bytes_;
};

Status OpenError(const std::string& path, int error) {
  return Status::IoError("Cannot open book \"" + path + "\": " + std::strerror(error));
}

}  // namespace

Result<std::unique_ptr<ByteSource>> MapFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO by mistake must not wait for a writer.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return OpenError(path, errno);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    const int error = errno;
    ::close(descriptor);
    return OpenError(path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return Status::IoError("Cannot open book \"" + path + "\": not a regular file");
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* address = nullptr;
  if (size > 0) {
    address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (address == MAP_FAILED) {
      const int error = errno;
      ::close(descriptor);
      return OpenError(path, error);
    }
  }
  ::close(descriptor);  // the mapping keeps the file's pages reachable
  return std::unique_ptr<ByteSource>(std::make_unique<MappedFile>(address, size));
}

std::unique_ptr<ByteSource> MemoryBytes(std::string bytes) {
  return std::make_unique<HeldBytes>(std::move(bytes));
}

}  // namespace quire
