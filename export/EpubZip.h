// EpubZip: writes the EPUB's ZIP container through minizip (Debian's
// libminizip-dev). Entries are deflated by the caller (DeflateEntry, which
// any thread may run, through libdeflate: at zlib's default level it
// compresses as well, in about half the time) and handed over already
// compressed, so that the compression of many entries can share the cores
// while one thread writes.
//
// The archive is written to an unnamed file in the destination's folder
// (O_TMPFILE), which Finish names and renames over the destination; a
// failed or killed export (a signal, a crash) leaves no output and an
// existing file untouched. Where the file system has no unnamed files, a
// named temporary file beside the destination ("OUT.partXXXXXX") is used,
// removed when the archive is destroyed before Finish.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/Status.h"

namespace quire {

// One entry's bytes as they go into the archive.
struct ZipEntryData {
  std::string data;  // deflated (raw, no zlib header) or stored bytes
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // uncompressed size
  bool deflated = false;
};

// How hard DeflateEntry compresses: kArchive is zlib's default level, for
// what goes into the archive; kHeld is the fastest level, for bytes only
// held in memory until they are read again.
enum class DeflateLevel { kArchive, kHeld };
// Compresses `bytes` with deflate; keeps them stored when compression would
// not make them smaller. The data holds only the bytes it needs (the work
// is done in a buffer each thread keeps). Thread-safe.
ZipEntryData DeflateEntry(std::string_view bytes, DeflateLevel level = DeflateLevel::kArchive);
// The bytes stored as they are (the "mimetype" entry must be).
ZipEntryData StoreEntry(std::string_view bytes);
// The bytes an entry holds, inflated when deflated. Thread-safe.
std::string InflateEntry(const ZipEntryData& entry);

class EpubZip {
 public:
  // Creates the unnamed (or temporary) file in `destination`'s folder, so
  // the final rename does not cross file systems.
  static Result<std::unique_ptr<EpubZip>> Create(const std::string& destination);
  ~EpubZip();  // removes the temporary file unless Finish succeeded
  EpubZip(const EpubZip&) = delete;
  EpubZip& operator=(const EpubZip&) = delete;

  // Adds an entry named `name` (UTF-8, "/"-separated; the caller confines it).
  Status Add(const std::string& name, const ZipEntryData& entry);
  // Writes the central directory and renames the file over the destination.
  Status Finish();

 private:
  EpubZip(std::string destination, std::string temporary, int unnamed_fd, void* zip);
  std::string destination_;
  std::string temporary_;  // the named file, or the unnamed one's /proc path
  int unnamed_fd_ = -1;
  void* zip_ = nullptr;  // minizip's zipFile
  bool finished_ = false;
};

}  // namespace quire
