/*
 * Implements the helpers declared in ComTypes.h: an in-memory stream, GUID text, bind-record
 * release and URL canonicalisation. The stream keeps its bytes in a string that grows on Write,
 * with a 64-bit position that Seek may move past the end. A read there returns nothing, and a
 * write there fills the gap with zero bytes. CreateStreamOnHGlobal hands out the first reference,
 * and the final Release deletes the stream.
 */
#include "site/ComTypes.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "support/Ascii.h"

namespace quire {
namespace {

// The stream CreateStreamOnHGlobal makes: a memory block owned by the stream
// and freed with it.
class GlobalMemoryStream final : public IStream {
 public:
  // Only IID_IUnknown is answered; any other id, including a stream id, gets E_NOINTERFACE.
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return references_.Increment(); }
  ULONG Release() override {
    const ULONG remaining = references_.Decrement();
    if (remaining == 0) delete this;
    return remaining;
  }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (read != nullptr) *read = 0;
    if (count > 0 && buffer == nullptr) return E_POINTER;
    // Clamps the position first, so a position past the end gives 0 available bytes. For example,
    // a 10-byte block read at position 12 reads 0 bytes and still returns S_OK.
    const std::size_t available = block_.size() - std::min<std::size_t>(position_, block_.size());
    const std::size_t taken = std::min<std::size_t>(count, available);
    if (taken > 0) std::memcpy(buffer, block_.data() + position_, taken);
    position_ += taken;
    if (read != nullptr) *read = static_cast<ULONG>(taken);
    return S_OK;
  }

  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (written != nullptr) *written = 0;
    if (count == 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;
    // Summed in 64 bits so the limit check below cannot wrap.
    const std::uint64_t end = position_ + count;
    if (end > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;
    try {
      // Growing past a gap zero-fills it. For example, writing 3 bytes at position 10 of a 4-byte
      // block gives 13 bytes, with bytes 4 to 9 zero.
      if (end > block_.size()) block_.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    std::memcpy(block_.data() + position_, buffer, count);
    position_ = end;
    if (written != nullptr) *written = count;
    return S_OK;
  }

  HRESULT Seek(std::int64_t move, StreamOrigin origin, std::uint64_t* new_position) override {
    std::int64_t base = 0;
    switch (origin) {
      case StreamOrigin::kSet:
        base = 0;
        break;
      case StreamOrigin::kCurrent:
        base = static_cast<std::int64_t>(position_);
        break;
      case StreamOrigin::kEnd:
        base = static_cast<std::int64_t>(block_.size());
        break;
      default:
        return E_INVALIDARG;
    }
    // Rejects a target before 0 or beyond the int64 range; on failure the position is unchanged.
    if ((move < 0 && base + move < 0) ||
        (move > 0 && base > std::numeric_limits<std::int64_t>::max() - move)) {
      return E_INVALIDARG;
    }
    position_ = static_cast<std::uint64_t>(base + move);
    if (new_position != nullptr) *new_position = position_;
    return S_OK;
  }

  std::uint64_t Size() const override { return block_.size(); }

 private:
  ~GlobalMemoryStream() = default;

  RefCount references_;
  std::string block_;
  // May lie past the end after a Seek; reads there read nothing.
  std::uint64_t position_ = 0;
};

}  // namespace

std::string GuidToString(const GUID& guid) {
  // 38 characters of braces, hex digits and dashes, plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

void ReleaseBindInfo(BINDINFO& info) {
  const ULONG size = info.cbSize;
  // Assigning a fresh record clears the strings and releases pUnk through the ComPtr assignment.
  info = BINDINFO();
  info.cbSize = size;
}

HRESULT CreateStreamOnHGlobal(ComPtr<IStream>& stream) {
  try {
    // The ComPtr constructor takes the first reference, so the count is 1 here.
    stream = ComPtr<IStream>(new GlobalMemoryStream());
    return S_OK;
  } catch (const std::bad_alloc&) {
    stream.Reset();
    return E_OUTOFMEMORY;
  }
}

std::optional<std::string> InternetCanonicalizeUrlA(std::string_view url, DWORD flags,
                                                    std::size_t buffer_size) {
  std::string result;
  result.reserve(url.size());
  const bool decode = (flags & ICU_DECODE) != 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    // A non-negative value means the three characters at i are one escape, so two more are
    // skipped. ICU_NO_ENCODE changes nothing in this loop.
    const int escaped = decode ? PercentEscapeValue(url, i) : -1;
    if (escaped >= 0) {
      result += static_cast<char>(escaped);
      i += 2;
    } else {
      result += url[i];
    }
  }
  // The terminator needs one character of the buffer, too.
  if (result.size() >= buffer_size) return std::nullopt;
  // For example, a buffer size of 2048 admits at most 2047 characters.
  return result;
}

}  // namespace quire
