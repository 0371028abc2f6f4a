// Marking the places of interest in a stretch of bytes, a vector at a time:
// the one home of the vector code of the page search (the quick look, the
// tag stripper) and of the caseless find. Callers walk the marks with plain
// code and check each place exactly; these functions only say where to look.
//
// Each function is written once for any vector width with Google's Highway
// (Debian's libhwy-dev), compiled for every x86 width Highway knows (SSSE3,
// SSE4, AVX2, AVX-512, and a portable one without vectors), and runs the
// widest the processor has, chosen on the first call. That choice is ours
// (the processor's features against each width's compile flags), so only
// Highway's headers are used: its shared library calibrates a timer when it
// is loaded, a few milliseconds of every start of the reader and the tool
// for nothing they use. Highway replaced four hand-written loops (two widths
// each for the quick look and the caseless find, SSE2 for the stripper) and
// two CPU checks of our own; the search benchmark in docs/PERFORMANCE.md
// ("One vector helper") was no slower with it and mostly faster (10 MB
// documentation page: the quick look 0.77 to 0.46 ms, the caseless find 0.50
// to 0.29 ms, a whole search 0.85 to 0.51 ms), AVX-512 included, which the
// old code did not have.
//
// Marks come as bits: bit j of `marks[j / 64]` stands for the byte at
// `begin + j`. A call marks at most kMarkSpan positions, clears the rest of
// the words it covers, and returns whether it marked any position. All functions may be called from
// any thread; the text is only read, never beyond its end, and only during the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quire {

inline constexpr std::size_t kMarkSpan = 4096;
using ByteMarks = std::array<std::uint64_t, kMarkSpan / 64>;

// A set of byte values tested through the byte's two nibbles: a byte is in
// the set when the buckets of its low and its high nibble share a bit.
// Bytes go into the bucket of their high nibble (modulo 8), so the set
// holds every byte added and may hold a few more, never fewer.
struct NibbleSet {
  void Add(unsigned char byte);
  bool Contains(unsigned char byte) const;

  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
};

// Three bytes compared at once, each after or-ing it with its fold: a fold
// of 0x20 compares an ASCII letter in either case (and lets a few other
// bytes through, never fewer), a fold of 0 compares exactly.
struct ThreeBytes {
  std::array<std::uint8_t, 3> value{};
  std::array<std::uint8_t, 3> fold{};
};

// Marks the positions in [begin, end) of `text` whose byte is `first` or
// `second`. Requires begin <= end <= text.size() and end - begin <=
// kMarkSpan. Exact: a position is marked if and only if its byte is one of
// the two.
bool MarkEitherByte(std::string_view text, std::size_t begin, std::size_t end, unsigned char first,
                    unsigned char second, ByteMarks& marks);

// Marks the positions in [begin, end) whose byte is `byte` and whose byte
// before is in `before` (as NibbleSet::Contains says); position 0 has no
// byte before and is never marked. Same requirements as MarkEitherByte.
bool MarkByteAfterSet(std::string_view text, std::size_t begin, std::size_t end, unsigned char byte,
                      const NibbleSet& before, ByteMarks& marks);

// Marks the positions p in [begin, end) where the three bytes from p on
// match `bytes` (as ThreeBytes says); a position closer than three bytes to
// the text's end is never marked. Same requirements as MarkEitherByte.
bool MarkThreeBytes(std::string_view text, std::size_t begin, std::size_t end,
                    const ThreeBytes& bytes, ByteMarks& marks);

// For tests: runs `body` once for each width this build has and the
// processor runs (the portable one included), every function above using
// only that width meanwhile, with the width's name; then the widest again.
// Not to be called while another thread marks.
void ForEachMarkingWidth(const std::function<void(const char* width)>& body);

}  // namespace quire
