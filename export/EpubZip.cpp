#include "export/EpubZip.h"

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
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes an unsigned int length: feed large inputs in pieces.
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
    bytes.remove_prefix(piece);
  }
  return static_cast<std::uint32_t>(crc);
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
  z_stream stream{};
  // Raw deflate (negative window bits): the ZIP entry carries no zlib header.
  if (bytes.size() < 64 || deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                        Z_DEFAULT_STRATEGY) != Z_OK) {
    entry.data.assign(bytes);
    return entry;
  }
  entry.data.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.next_out = reinterpret_cast<Bytef*>(entry.data.data());
  int result = Z_OK;
  std::size_t in_left = bytes.size();
  std::size_t out_left = entry.data.size();
  do {
    const uInt in_piece = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    const uInt out_piece = static_cast<uInt>(std::min<std::size_t>(out_left, 1u << 30));
    stream.avail_in = in_piece;
    stream.avail_out = out_piece;
    result = deflate(&stream, in_left == in_piece ? Z_FINISH : Z_NO_FLUSH);
    in_left -= in_piece - stream.avail_in;
    out_left -= out_piece - stream.avail_out;
  } while (result == Z_OK);
  const bool done = result == Z_STREAM_END;
  entry.data.resize(stream.total_out);
  deflateEnd(&stream);
  if (!done || entry.data.size() >= bytes.size()) {
    entry.data.assign(bytes);
    return entry;
  }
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
