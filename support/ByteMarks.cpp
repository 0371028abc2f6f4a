// Highway compiles this file once per target (foreach_target.h includes it
// again for each); the part under HWY_ONCE is compiled once and dispatches.
#include "support/ByteMarks.h"

#include <atomic>
#include <cstring>
#include <iterator>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "support/ByteMarks.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_ONCE && HWY_ARCH_X86
#include <cpuid.h>
#endif

HWY_BEFORE_NAMESPACE();
namespace quire {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The loop every marking shares. `vector_test(d, p)` gives the mask of a
// vector of positions from `p`; `byte_test(at)` answers for one position
// (the edges). A vector from `at` is tested only when the bytes it reads,
// `reach_before` before it to `reach_after` past it, lie in the text.
// Masks are stored whole bytes at a time, so vectors start a multiple of
// eight positions after `begin`.
template <class VectorTest, class ByteTest>
HWY_INLINE bool MarkBlocks(const std::uint8_t* data, std::size_t size, std::size_t begin,
                           std::size_t end, std::size_t reach_before, std::size_t reach_after,
                           const VectorTest& vector_test, const ByteTest& byte_test,
                           ByteMarks& marks) {
  std::memset(marks.data(), 0, (end - begin + 63) / 64 * sizeof(std::uint64_t));
  auto* const bytes = reinterpret_cast<std::uint8_t*>(marks.data());
  const auto mark = [&](std::size_t at) {
    marks[(at - begin) / 64] |= std::uint64_t{1} << ((at - begin) % 64);
  };
  bool any = false;
  std::size_t at = begin;
  if (at < reach_before) {
    for (const std::size_t head = std::min(end, begin + 8); at < head; ++at) {
      if (byte_test(at)) mark(at), any = true;
    }
  }
  const hn::ScalableTag<std::uint8_t> d;
  const std::size_t lanes = hn::Lanes(d);
  if (lanes >= 8) {
    // Whether anything was marked, kept as a mask: a test per vector would
    // cost more than the marking.
    auto marked = hn::FirstN(d, 0);
    for (; end - at >= lanes && at >= reach_before && size - at >= lanes + reach_after;
         at += lanes) {
      const auto found = vector_test(d, data + at);
      hn::StoreMaskBits(d, found, bytes + (at - begin) / 8);
      marked = hn::Or(marked, found);
    }
    any = any || !hn::AllFalse(d, marked);
  }
  for (; at < end; ++at) {
    if (byte_test(at)) mark(at), any = true;
  }
  return any;
}

bool MarkEitherByteHere(const std::uint8_t* data, std::size_t size, std::size_t begin,
                        std::size_t end, std::uint8_t first, std::uint8_t second,
                        ByteMarks& marks) {
  const hn::ScalableTag<std::uint8_t> tag;
  const auto first_lanes = hn::Set(tag, first);
  const auto second_lanes = hn::Set(tag, second);
  return MarkBlocks(
      data, size, begin, end, 0, 0,
      [&](auto d, const std::uint8_t* p) {
        const auto v = hn::LoadU(d, p);
        return hn::Or(hn::Eq(v, first_lanes), hn::Eq(v, second_lanes));
      },
      [&](std::size_t at) { return data[at] == first || data[at] == second; }, marks);
}

bool MarkByteAfterSetHere(const std::uint8_t* data, std::size_t size, std::size_t begin,
                          std::size_t end, std::uint8_t byte, const NibbleSet& before,
                          ByteMarks& marks) {
  const hn::ScalableTag<std::uint8_t> tag;
  const auto byte_lanes = hn::Set(tag, byte);
  const auto nibble = hn::Set(tag, std::uint8_t{0x0F});
  const auto zero = hn::Zero(tag);
  // Highway looks bytes up within each 16-byte block: the tables repeat.
  const auto low_table = hn::LoadDup128(tag, before.low.data());
  const auto high_table = hn::LoadDup128(tag, before.high.data());
  return MarkBlocks(
      data, size, begin, end, 1, 0,
      [&](auto d, const std::uint8_t* p) {
        const auto equal = hn::Eq(hn::LoadU(d, p), byte_lanes);
        if (hn::AllFalse(d, equal)) return equal;
        const auto previous = hn::LoadU(d, p - 1);
        const auto buckets = hn::And(hn::TableLookupBytes(low_table, hn::And(previous, nibble)),
                                     hn::TableLookupBytes(high_table, hn::ShiftRight<4>(previous)));
        return hn::And(equal, hn::Ne(buckets, zero));
      },
      [&](std::size_t at) { return at > 0 && data[at] == byte && before.Contains(data[at - 1]); },
      marks);
}

bool MarkThreeBytesHere(const std::uint8_t* data, std::size_t size, std::size_t begin,
                        std::size_t end, const ThreeBytes& three, ByteMarks& marks) {
  const hn::ScalableTag<std::uint8_t> tag;
  const auto value0 = hn::Set(tag, three.value[0]);
  const auto value1 = hn::Set(tag, three.value[1]);
  const auto value2 = hn::Set(tag, three.value[2]);
  const auto fold0 = hn::Set(tag, three.fold[0]);
  const auto fold1 = hn::Set(tag, three.fold[1]);
  const auto fold2 = hn::Set(tag, three.fold[2]);
  return MarkBlocks(
      data, size, begin, end, 0, 2,
      [&](auto d, const std::uint8_t* p) {
        return hn::And(hn::And(hn::Eq(hn::Or(hn::LoadU(d, p), fold0), value0),
                               hn::Eq(hn::Or(hn::LoadU(d, p + 1), fold1), value1)),
                       hn::Eq(hn::Or(hn::LoadU(d, p + 2), fold2), value2));
      },
      [&](std::size_t at) {
        if (size - at < 3) return false;
        for (std::size_t i = 0; i < 3; ++i) {
          if ((data[at + i] | three.fold[i]) != three.value[i]) return false;
        }
        return true;
      },
      marks);
}

}  // namespace HWY_NAMESPACE
}  // namespace quire
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quire {
namespace {

using EitherByteFunction = bool (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                                    std::uint8_t, std::uint8_t, ByteMarks&);
using ByteAfterSetFunction = bool (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                                      std::uint8_t, const NibbleSet&, ByteMarks&);
using ThreeBytesFunction = bool (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                                    const ThreeBytes&, ByteMarks&);

// One compiled width: whether this processor runs it, and its functions.
struct Width {
  const char* name;
  bool (*runs_here)();
  EitherByteFunction either_byte;
  ByteAfterSetFunction byte_after_set;
  ThreeBytesFunction three_bytes;
};

#define QUIRE_WIDTH(NAMESPACE, NAME, RUNS_HERE)                                        \
  Width {                                                                              \
    NAME, RUNS_HERE, &NAMESPACE::MarkEitherByteHere, &NAMESPACE::MarkByteAfterSetHere, \
        &NAMESPACE::MarkThreeBytesHere                                                 \
  }

// A width runs here when the processor (and the system, for the wide
// registers) has every instruction set its code was compiled with: the
// lists below are Highway's target attributes (hwy/ops/set_macros-inl.h).
#if HWY_ARCH_X86
bool HasF16c() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}
bool RunsSsse3() {
  return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
}
bool RunsSse4() {
  return RunsSsse3() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
         __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
}
bool RunsAvx2() {
  return RunsSse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("fma") && HasF16c();
}
bool RunsAvx3() {
  return RunsAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
#endif
bool RunsAnywhere() {
  return true;
}

// Widest first; the last, compiled for the build's own baseline, runs
// everywhere.
constexpr Width kWidths[] = {
#if HWY_ARCH_X86
#if HWY_TARGETS & HWY_AVX3
    QUIRE_WIDTH(N_AVX3, "AVX3", RunsAvx3),
#endif
#if HWY_TARGETS & HWY_AVX2
    QUIRE_WIDTH(N_AVX2, "AVX2", RunsAvx2),
#endif
#if HWY_TARGETS & HWY_SSE4
    QUIRE_WIDTH(N_SSE4, "SSE4", RunsSse4),
#endif
#if HWY_TARGETS & HWY_SSSE3
    QUIRE_WIDTH(N_SSSE3, "SSSE3", RunsSsse3),
#endif
#endif  // HWY_ARCH_X86
    Width{"baseline", RunsAnywhere, &HWY_STATIC_DISPATCH(MarkEitherByteHere),
          &HWY_STATIC_DISPATCH(MarkByteAfterSetHere), &HWY_STATIC_DISPATCH(MarkThreeBytesHere)},
};
#undef QUIRE_WIDTH

// The width ForEachMarkingWidth holds, an index into kWidths, or -1.
std::atomic<int> g_width_for_test{-1};

const Width& ChosenWidth() {
  static const Width* const widest = [] {
    for (const Width& width : kWidths) {
      if (width.runs_here()) return &width;
    }
    return &kWidths[std::size(kWidths) - 1];
  }();
  const int for_test = g_width_for_test.load(std::memory_order_relaxed);
  return for_test < 0 ? *widest : kWidths[for_test];
}

const std::uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

void NibbleSet::Add(unsigned char byte) {
  const auto bucket = static_cast<std::uint8_t>(1u << ((byte >> 4) & 7));
  low[byte & 0x0F] |= bucket;
  high[byte >> 4] |= bucket;
}

bool NibbleSet::Contains(unsigned char byte) const {
  return (low[byte & 0x0F] & high[byte >> 4]) != 0;
}

bool MarkEitherByte(std::string_view text, std::size_t begin, std::size_t end, unsigned char first,
                    unsigned char second, ByteMarks& marks) {
  return ChosenWidth().either_byte(Bytes(text), text.size(), begin, end, first, second, marks);
}

bool MarkByteAfterSet(std::string_view text, std::size_t begin, std::size_t end, unsigned char byte,
                      const NibbleSet& before, ByteMarks& marks) {
  return ChosenWidth().byte_after_set(Bytes(text), text.size(), begin, end, byte, before, marks);
}

bool MarkThreeBytes(std::string_view text, std::size_t begin, std::size_t end,
                    const ThreeBytes& bytes, ByteMarks& marks) {
  return ChosenWidth().three_bytes(Bytes(text), text.size(), begin, end, bytes, marks);
}

void ForEachMarkingWidth(const std::function<void(const char* width)>& body) {
  for (std::size_t i = 0; i < std::size(kWidths); ++i) {
    if (!kWidths[i].runs_here()) continue;
    g_width_for_test.store(static_cast<int>(i), std::memory_order_relaxed);
    body(kWidths[i].name);
  }
  g_width_for_test.store(-1, std::memory_order_relaxed);
}

}  // namespace quire
#endif  // HWY_ONCE
