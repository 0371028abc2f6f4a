#include "export/EpubZip.h"

#include <libdeflate.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace quire {
namespace {

// General-purpose flag bit 11: names are UTF-8.
constexpr uLong kUtf8NamesFlag = 1u << 11;

std::uint32_t Crc32Of(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// One compressor per thread (it holds its tables; making one per entry
// would cost more than compressing a small page).
libdeflate_compressor* ThreadCompressor() {
  struct Deleter {
    void operator()(libdeflate_compressor* compressor) const {
      libdeflate_free_compressor(compressor);
    }
  };
  // Level 6, zlib's default: libdeflate compresses as well or better, faster.
  thread_local std::unique_ptr<libdeflate_compressor, Deleter> compressor(
      libdeflate_alloc_compressor(6));
  return compressor.get();
}

}  // namespace

ZipEntryData StoreEntry(std::string_view bytes) {
  ZipEntryData entry;
  entry.data.assign(bytes);
  entry.crc = Crc32Of(bytes);
  entry.size = bytes.size();
  return entry;
}

ZipEntryData DeflateEntry(std::string_view bytes) {
  ZipEntryData entry;
  entry.crc = Crc32Of(bytes);
  entry.size = bytes.size();
  libdeflate_compressor* compressor = ThreadCompressor();
  if (bytes.size() < 64 || compressor == nullptr) {
    entry.data.assign(bytes);
    return entry;
  }
  // Raw deflate: the ZIP entry carries no zlib header. Output that would not
  // be smaller than the input is not kept (0 from the compressor).
  entry.data.resize(bytes.size() - 1);
  const std::size_t written = libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(),
                                                          entry.data.data(), entry.data.size());
  if (written == 0) {
    entry.data.assign(bytes);
    return entry;
  }
  entry.data.resize(written);
  entry.deflated = true;
  return entry;
}

EpubZip::EpubZip(std::string destination, std::string temporary, void* zip)
    : destination_(std::move(destination)), temporary_(std::move(temporary)), zip_(zip) {}

Result<std::unique_ptr<EpubZip>> EpubZip::Create(const std::string& destination) {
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
  return std::unique_ptr<EpubZip>(new EpubZip(destination, pattern, zip));
}

EpubZip::~EpubZip() {
  if (zip_ != nullptr) zipClose(static_cast<zipFile>(zip_), nullptr);
  if (!finished_) unlink(temporary_.c_str());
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
    return Status::IoError("Cannot write entry " + name + " to " + temporary_);
  }
  std::string_view rest = entry.data;
  while (!rest.empty()) {
    const std::size_t piece = std::min<std::size_t>(rest.size(), 1u << 30);
    if (zipWriteInFileInZip(zip, rest.data(), static_cast<unsigned>(piece)) != ZIP_OK) {
      return Status::IoError("Cannot write entry " + name + " to " + temporary_ + ": " +
                             std::strerror(errno));
    }
    rest.remove_prefix(piece);
  }
  if (zipCloseFileInZipRaw64(zip, entry.size, entry.crc) != ZIP_OK) {
    return Status::IoError("Cannot write entry " + name + " to " + temporary_);
  }
  return Status::Ok();
}

Status EpubZip::Finish() {
  const int closed = zipClose(static_cast<zipFile>(zip_), nullptr);
  zip_ = nullptr;
  if (closed != ZIP_OK) return Status::IoError("Cannot write " + temporary_);
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    return Status::IoError("Cannot rename " + temporary_ + " to " + destination_ + ": " +
                           std::strerror(errno));
  }
  finished_ = true;
  return Status::Ok();
}

}  // namespace quire
