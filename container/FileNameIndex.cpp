#include "container/FileNameIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

#include "container/FileTableEntry.h"
#include "support/Ascii.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// Windows1252Lower as a table: the hash folds every byte of every name.
std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<unsigned char>(Windows1252Lower(static_cast<char>(byte)));
  }
  return table;
}

const std::array<unsigned char, 256> kFold = MakeFoldTable();

// A slot's halves. Slots are chosen by the hash's low bits (the table has
// far fewer than 2^32 slots), so the high half is a fresh 32 bits.
constexpr std::uint64_t kLineMask = 0xFFFFFFFFull;
constexpr std::uint64_t kTagMask = ~kLineMask;

// EqualsIgnoringCase1252 through the table: lookups compare on every request.
bool SameFoldedName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])]) {
      return false;
    }
  }
  return true;
}

std::uint64_t Rotate(std::uint64_t value, int bits) {
  return std::rotl(value, bits);
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// SipHash-1-3 over the folded bytes of `text`.
struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void Round() {
    v0 += v1;
    v1 = Rotate(v1, 13);
    v1 ^= v0;
    v0 = Rotate(v0, 32);
    v2 += v3;
    v3 = Rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotate(v1, 17);
    v1 ^= v2;
    v2 = Rotate(v2, 32);
  }
  void Absorb(std::uint64_t word) {
    v3 ^= word;
    Round();
    v0 ^= word;
  }
};

std::uint64_t FoldedSipHash(const std::array<std::uint64_t, 2>& key, std::string_view text) {
  SipState state{key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                 key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
  const std::size_t full = text.size() / 8 * 8;
  for (std::size_t at = 0; at < full; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & kHighBits) == 0) {
      // Eight ASCII bytes, the usual case, folded at once as the table
      // would fold them.
      word = AsciiLowerWord(word);
    } else {
      word = 0;
      for (std::size_t i = 0; i < 8; ++i) {
        word |= std::uint64_t{kFold[static_cast<unsigned char>(text[at + i])]} << (8 * i);
      }
    }
    state.Absorb(word);
  }
  std::uint64_t last = std::uint64_t{text.size() & 0xFF} << 56;
  for (std::size_t i = 0; full + i < text.size(); ++i) {
    last |= std::uint64_t{kFold[static_cast<unsigned char>(text[full + i])]} << (8 * i);
  }
  state.Absorb(last);
  state.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) state.Round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace

FileNameIndex::FileNameIndex() {
  std::random_device random;
  for (auto& word : key_) {
    word = (std::uint64_t{random()} << 32) ^ random();
  }
}

std::uint64_t FileNameIndex::Hash(std::string_view name) const {
  return FoldedSipHash(key_, name);
}

void FileNameIndex::Clear() {
  view_lines_ = nullptr;
  string_lines_ = nullptr;
  count_ = 0;
  slots_.clear();
  slots_.shrink_to_fit();
  next_.clear();
  next_.shrink_to_fit();
  indexed_.store(false, std::memory_order_relaxed);
  walked_.store(0, std::memory_order_relaxed);
}

std::string_view FileNameIndex::NameAt(std::size_t index) const {
  return FileTableName(view_lines_ != nullptr ? (*view_lines_)[index]
                                              : std::string_view((*string_lines_)[index]));
}

void FileNameIndex::Build(const std::vector<std::string_view>& lines) {
  Defer(lines);
  IndexNow();
}

void FileNameIndex::Build(const std::vector<std::string>& lines) {
  Clear();
  string_lines_ = &lines;
  count_ = lines.size();
  IndexNow();
}

void FileNameIndex::Defer(const std::vector<std::string_view>& lines) {
  Clear();
  view_lines_ = &lines;
  count_ = lines.size();
}

void FileNameIndex::IndexNow() const {
  const std::lock_guard<std::mutex> lock(build_mutex_);
  if (indexed_.load(std::memory_order_relaxed)) return;
  Fill();
  indexed_.store(true, std::memory_order_release);
}

bool FileNameIndex::MayWalk() const {
  if (Indexed()) return false;
  if (walked_.load(std::memory_order_relaxed) < 2 * count_) return true;
  IndexNow();
  return false;
}

void FileNameIndex::Walked(std::size_t lines) const {
  walked_.fetch_add(lines, std::memory_order_relaxed);
}

void FileNameIndex::Fill() const {
  const std::size_t count = count_;
  // A power of two at least twice the line count keeps probe runs short.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(count * 2, 8));
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  // Per first line of a name, the last line of that name so far + 1 (0: the
  // first line itself), so that each later line is linked in one step.
  std::vector<std::uint32_t> last;
  // Names go in batches: the batch's hashes first, with their slots
  // fetched ahead, then the insertions, so that the slots' cache misses
  // overlap instead of coming one after the other.
  constexpr std::size_t kBatch = 16;
  std::array<std::uint64_t, kBatch> hashes;
  for (std::size_t batch = 0; batch < count; batch += kBatch) {
    const std::size_t batch_size = std::min(kBatch, count - batch);
    for (std::size_t i = 0; i < batch_size; ++i) {
      hashes[i] = Hash(NameAt(batch + i));
      __builtin_prefetch(&slots_[hashes[i] & mask]);
    }
    for (std::size_t i = 0; i < batch_size; ++i) {
      const std::size_t index = batch + i;
      const std::uint64_t tag = hashes[i] & kTagMask;
      std::size_t slot = hashes[i] & mask;
      while (true) {
        const std::uint64_t held = slots_[slot];
        if (held == 0) {
          slots_[slot] = tag | (index + 1);
          break;
        }
        const std::size_t held_line = (held & kLineMask) - 1;
        if ((held & kTagMask) == tag && SameFoldedName(NameAt(held_line), NameAt(index))) {
          // The slot keeps the first line; this one joins its chain.
          if (next_.empty()) {
            next_.assign(count, 0);
            last.assign(count, 0);
          }
          const std::size_t first = held_line;
          const std::size_t tail = last[first] == 0 ? first : last[first] - 1;
          next_[tail] = static_cast<std::uint32_t>(index + 1);
          last[first] = static_cast<std::uint32_t>(index + 1);
          break;
        }
        slot = (slot + 1) & mask;
      }
    }
  }
}

std::optional<std::size_t> FileNameIndex::Find(std::string_view name) const {
  if (count_ == 0) return std::nullopt;
  if (MayWalk()) {
    for (std::size_t line = 0; line < count_; ++line) {
      if (SameFoldedName(NameAt(line), name)) {
        Walked(line + 1);
        return line;
      }
    }
    Walked(count_);
    return std::nullopt;
  }
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t hash = Hash(name);
  const std::uint64_t tag = hash & kTagMask;
  std::size_t slot = hash & mask;
  while (true) {
    const std::uint64_t held = slots_[slot];
    if (held == 0) return std::nullopt;
    const std::size_t held_line = (held & kLineMask) - 1;
    if ((held & kTagMask) == tag && SameFoldedName(NameAt(held_line), name)) return held_line;
    slot = (slot + 1) & mask;
  }
}

std::optional<std::size_t> FileNameIndex::FindNext(std::size_t line) const {
  if (line >= count_) return std::nullopt;
  if (MayWalk()) {
    const std::string_view name = NameAt(line);
    for (std::size_t next = line + 1; next < count_; ++next) {
      if (SameFoldedName(NameAt(next), name)) {
        Walked(next - line);
        return next;
      }
    }
    Walked(count_ - line);
    return std::nullopt;
  }
  if (line >= next_.size() || next_[line] == 0) return std::nullopt;
  return next_[line] - 1;
}

}  // namespace quire
