#include "export/EpubZip.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace quire {
namespace {

// General-purpose flag bit 11: names are UTF-8.
constexpr uLong kUtf8NamesFlag = 1u << 11;

std::uint32_t Crc32Of(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// One compressor per thread and level (it holds its tables; making one per
// entry would cost more than compressing a small page).
libdeflate_compressor* ThreadCompressor(DeflateLevel level) {
  struct Deleter {
    void operator()(libdeflate_compressor* compressor) const {
      libdeflate_free_compressor(compressor);
    }
  };
  using Compressor = std::unique_ptr<libdeflate_compressor, Deleter>;
  // Level 6, zlib's default: libdeflate compresses as well or better, faster.
  thread_local Compressor archive(libdeflate_alloc_compressor(6));
  thread_local Compressor held;
  if (level == DeflateLevel::kArchive) return archive.get();
  if (!held) held.reset(libdeflate_alloc_compressor(1));
  return held.get();
}

// The output buffer of each thread's compressions, kept between entries:
// allocating an entry-sized block for each entry and handing most of it
// back cost more in the allocator than the copy of what was written.
constexpr std::size_t kKeptDeflateBuffer = 4 << 20;
std::string& ThreadDeflateBuffer() {
  thread_local std::string buffer;
  return buffer;
}

}  // namespace

ZipEntryData StoreEntry(std::string_view bytes) {
  ZipEntryData entry;
  entry.data.assign(bytes);
  entry.crc = Crc32Of(bytes);
  entry.size = bytes.size();
  return entry;
}

std::string InflateEntry(const ZipEntryData& entry) {
  if (!entry.deflated) return entry.data;
  struct Deleter {
    void operator()(libdeflate_decompressor* decompressor) const {
      libdeflate_free_decompressor(decompressor);
    }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Deleter> decompressor(
      libdeflate_alloc_decompressor());
  std::string bytes(entry.size, '\0');
  std::size_t actual = 0;
  if (decompressor == nullptr ||
      libdeflate_deflate_decompress(decompressor.get(), entry.data.data(), entry.data.size(),
                                    bytes.data(), bytes.size(), &actual) != LIBDEFLATE_SUCCESS) {
    throw std::runtime_error("Cannot inflate an entry this program deflated");
  }
  bytes.resize(actual);
  return bytes;
}

ZipEntryData DeflateEntry(std::string_view bytes, DeflateLevel level) {
  ZipEntryData entry;
  entry.crc = Crc32Of(bytes);
  entry.size = bytes.size();
  libdeflate_compressor* compressor = ThreadCompressor(level);
  if (bytes.size() < 64 || compressor == nullptr) {
    entry.data.assign(bytes);
    return entry;
  }
  // Raw deflate: the ZIP entry carries no zlib header. Output that would not
  // be smaller than the input is not kept (0 from the compressor).
  std::string& buffer = ThreadDeflateBuffer();
  if (buffer.size() < bytes.size() - 1) buffer.resize(bytes.size() - 1);
  const std::size_t written = libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(),
                                                          buffer.data(), bytes.size() - 1);
  if (written == 0) {
    entry.data.assign(bytes);
  } else {
    entry.data.assign(buffer, 0, written);
    entry.deflated = true;
  }
  // A buffer grown for one very large entry is not kept for the rest.
  if (buffer.size() > kKeptDeflateBuffer) std::string().swap(buffer);
  return entry;
}

EpubZip::EpubZip(std::string destination, std::string temporary, int unnamed_fd, void* zip)
    : destination_(std::move(destination)),
      temporary_(std::move(temporary)),
      unnamed_fd_(unnamed_fd),
      zip_(zip) {}

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside `destination` that no file has, for the moment between
// giving the finished archive a name and renaming it over the destination.
std::string UnusedPartName(const std::string& destination) {
  static std::atomic<unsigned> counter{0};
  return destination + ".part" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

Result<std::unique_ptr<EpubZip>> EpubZip::Create(const std::string& destination) {
  // An unnamed file in the destination's folder: a run that dies (a
  // signal, a crash) leaves nothing behind. It gets a name only once
  // complete. File systems without unnamed files get a named one.
  const int unnamed = open(FolderOf(destination).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    const std::string through_proc = "/proc/self/fd/" + std::to_string(unnamed);
    if (zipFile zip = zipOpen64(through_proc.c_str(), APPEND_STATUS_CREATE)) {
      return std::unique_ptr<EpubZip>(new EpubZip(destination, through_proc, unnamed, zip));
    }
    close(unnamed);
  }
  std::string pattern = destination + ".partXXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    return Status::IoError("Cannot create a temporary file next to " + destination + ": " +
                           std::strerror(errno));
  }
  // mkstemp makes the file private; the finished book gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  // Replaces the empty file mkstemp made, under the name it chose.
  zipFile zip = zipOpen64(pattern.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    unlink(pattern.c_str());
    return Status::IoError("Cannot write " + pattern);
  }
  return std::unique_ptr<EpubZip>(new EpubZip(destination, pattern, -1, zip));
}

EpubZip::~EpubZip() {
  if (zip_ != nullptr) zipClose(static_cast<zipFile>(zip_), nullptr);
  if (unnamed_fd_ >= 0) {
    close(unnamed_fd_);
  } else if (!finished_) {
    unlink(temporary_.c_str());
  }
}

Status EpubZip::Add(const std::string& name, const ZipEntryData& entry) {
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  const bool large = entry.size >= 0xFFFFFFFFu || entry.data.size() >= 0xFFFFFFFFu;
  zipFile zip = static_cast<zipFile>(zip_);
  if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              entry.deflated ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS,
                              8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8NamesFlag,
                              large ? 1 : 0) != ZIP_OK) {
    return Status::IoError("Cannot write entry " + name + " for " + destination_);
  }
  std::string_view rest = entry.data;
  while (!rest.empty()) {
    const std::size_t piece = std::min<std::size_t>(rest.size(), 1u << 30);
    if (zipWriteInFileInZip(zip, rest.data(), static_cast<unsigned>(piece)) != ZIP_OK) {
      return Status::IoError("Cannot write entry " + name + " for " + destination_ + ": " +
                             std::strerror(errno));
    }
    rest.remove_prefix(piece);
  }
  if (zipCloseFileInZipRaw64(zip, entry.size, entry.crc) != ZIP_OK) {
    return Status::IoError("Cannot write entry " + name + " for " + destination_);
  }
  return Status::Ok();
}

Status EpubZip::Finish() {
  const int closed = zipClose(static_cast<zipFile>(zip_), nullptr);
  zip_ = nullptr;
  if (closed != ZIP_OK) return Status::IoError("Cannot write the archive for " + destination_);
  std::string named = temporary_;
  if (unnamed_fd_ >= 0) {
    // A name of its own first: linkat cannot replace the destination.
    for (int attempt = 0;; ++attempt) {
      named = UnusedPartName(destination_);
      if (linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        break;
      }
      if (errno != EEXIST || attempt == 100) {
        return Status::IoError("Cannot write " + destination_ + ": " + std::strerror(errno));
      }
    }
  }
  if (std::rename(named.c_str(), destination_.c_str()) != 0) {
    const std::string message =
        "Cannot rename " + named + " to " + destination_ + ": " + std::strerror(errno);
    if (unnamed_fd_ >= 0) unlink(named.c_str());
    return Status::IoError(message);
  }
  finished_ = true;
  return Status::Ok();
}

}  // namespace quire
