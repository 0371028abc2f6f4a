#include "container/ByteSource.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "support/ConfinedFiles.h"

namespace quire {
namespace {

// Pieces asked for with one system call. A few hundred make the call's own
// cost vanish beside the reads; more would only grow the ring.
constexpr unsigned kPiecesPerSubmission = 256;

bool OutsideOf(std::size_t size, const ByteSource::CopyPiece& piece) {
  return piece.offset > size || piece.out.size() > size - piece.offset;
}

// The whole piece with pread; false when the file cannot give it (a file cut
// short since it was opened fails here, where the mapping would fault).
bool ReadWhole(int descriptor, std::uint64_t offset, std::span<char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(descriptor, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

class MappedFile final : public ByteSource {
 public:
  // Takes the mapping and the open descriptor of its file.
  MappedFile(void* address, std::size_t size, FileDescriptor descriptor)
      : address_(address), size_(size), descriptor_(std::move(descriptor)) {}
  ~MappedFile() override {
    if (address_ != nullptr) munmap(address_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view Bytes() const override {
    return address_ == nullptr ? std::string_view()
                               : std::string_view(static_cast<const char*>(address_), size_);
  }

  void CopyPieces(std::span<CopyPiece> pieces) const override {
    for (CopyPiece& piece : pieces) {
      piece.failure = OutsideOf(size_, piece) ? CopyFailure::kNotThere : CopyFailure::kNone;
    }
    std::vector<bool> read(pieces.size(), false);
    io_uring ring{};
    if (pieces.size() > 1 && io_uring_queue_init(kPiecesPerSubmission, &ring, 0) == 0) {
      ReadThroughRing(ring, pieces, read);
      io_uring_queue_exit(&ring);
    }
    // Without a ring, and what the ring gave short or refused.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      CopyPiece& piece = pieces[i];
      if (read[i] || piece.failure != CopyFailure::kNone) continue;
      if (!ReadWhole(descriptor_.get(), piece.offset, piece.out)) {
        piece.failure = CopyFailure::kIoError;
      }
    }
  }

 private:
  // Reads the pieces through `ring`, a submission at a time, and marks in
  // `read` those it read whole. Returns only once every read it submitted
  // has completed, so that none writes into a piece after the call.
  void ReadThroughRing(io_uring& ring, std::span<CopyPiece> pieces, std::vector<bool>& read) const {
    std::size_t next = 0;
    while (next < pieces.size()) {
      unsigned queued = 0;
      for (; next < pieces.size() && queued < kPiecesPerSubmission; ++next) {
        const CopyPiece& piece = pieces[next];
        // One read takes at most 4 GiB less a byte; a larger piece goes by pread.
        if (piece.failure != CopyFailure::kNone || piece.out.empty() ||
            piece.out.size() > std::numeric_limits<unsigned>::max()) {
          continue;
        }
        io_uring_sqe* entry = io_uring_get_sqe(&ring);
        if (entry == nullptr) break;
        io_uring_prep_read(entry, descriptor_.get(), piece.out.data(),
                           static_cast<unsigned>(piece.out.size()), piece.offset);
        io_uring_sqe_set_data64(entry, next);
        ++queued;
      }
      if (queued == 0) return;
      const int submitted = io_uring_submit(&ring);
      for (int done = 0; done < submitted;) {
        io_uring_cqe* completion = nullptr;
        const int waited = io_uring_wait_cqe(&ring, &completion);
        if (waited == -EINTR || waited == -EAGAIN) continue;
        if (waited < 0) std::abort();  // the ring broke with reads in flight into our buffers
        const std::uint64_t index = io_uring_cqe_get_data64(completion);
        read[index] = completion->res >= 0 &&
                      static_cast<std::size_t>(completion->res) == pieces[index].out.size();
        io_uring_cqe_seen(&ring, completion);
        ++done;
      }
      if (submitted < static_cast<int>(queued)) return;  // the rest by pread
    }
  }

 private:
  void* address_;
  std::size_t size_;
  FileDescriptor descriptor_;  // for CopyPieces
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

void ByteSource::CopyPieces(std::span<CopyPiece> pieces) const {
  const std::string_view bytes = Bytes();
  for (CopyPiece& piece : pieces) {
    if (OutsideOf(bytes.size(), piece)) {
      piece.failure = CopyFailure::kNotThere;
      continue;
    }
    piece.failure = CopyFailure::kNone;
    if (!piece.out.empty())
      std::memcpy(piece.out.data(), bytes.data() + piece.offset, piece.out.size());
  }
}

Result<std::unique_ptr<ByteSource>> MapFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO by mistake must not wait for a writer.
  FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!descriptor.valid()) return OpenError(path, errno);
  struct stat info {};
  if (::fstat(descriptor.get(), &info) != 0) return OpenError(path, errno);
  if (!S_ISREG(info.st_mode)) {
    return Status::IoError("Cannot open book \"" + path + "\": not a regular file");
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* address = nullptr;
  if (size > 0) {
    address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor.get(), 0);
    if (address == MAP_FAILED) return OpenError(path, errno);
  }
  return std::unique_ptr<ByteSource>(
      std::make_unique<MappedFile>(address, size, std::move(descriptor)));
}

std::unique_ptr<ByteSource> MemoryBytes(std::string bytes) {
  return std::make_unique<HeldBytes>(std::move(bytes));
}

}  // namespace quire
