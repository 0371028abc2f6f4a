// Case-insensitive lookup of book file names, letters folded as the books'
// code page (Windows-1252) pairs them (Windows1252Lower of support/).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// A hash index from names to the first of a list of name=value lines with that
// name (compared with EqualsIgnoringCase1252). Lookups cost one hash and
// a few comparisons. The hash is keyed with a random key per index, so a book
// cannot line its names up to collide and make building the index quadratic.
//
// The index may also be built later than the lines are given (Defer): until
// then lookups walk the lines in order, which answers the same. A large
// book's table (100,000 lines) takes milliseconds to index, while its first
// page, the first page file of the table, is found by walking at once; the
// reader opens books while the web engine starts, and every millisecond of
// processor it takes then is one the engine's start waits for on two cores.
//
// Find, FindNext and IndexNow may be called from several threads at once;
// Build, Defer and Clear may not be called while any other call runs.
class FileNameIndex {
 public:
  FileNameIndex();
  FileNameIndex(const FileNameIndex&) = delete;
  FileNameIndex& operator=(const FileNameIndex&) = delete;

  // Indexes `lines`, which (and whose bytes) must stay alive and unchanged
  // while the index is used. Any earlier content is dropped.
  void Build(const std::vector<std::string_view>& lines);
  void Build(const std::vector<std::string>& lines);
  // Takes `lines` as Build does, but indexes them only when IndexNow is
  // called or once lookups have walked the lines twice over in all, for
  // tables that many lookups then reach.
  void Defer(const std::vector<std::string_view>& lines);
  // Indexes deferred lines now, if that has not happened yet.
  void IndexNow() const;
  // Whether lookups use the index (rather than walking the lines).
  bool Indexed() const { return indexed_.load(std::memory_order_acquire); }
  // Whether two or more lines share a name; valid once Indexed. When none
  // do, every line is the first of its name without a lookup.
  bool NamesRepeat() const { return !next_.empty(); }
  // The index of the first line whose name equals `name`.
  std::optional<std::size_t> Find(std::string_view name) const;
  // The index of the next line after `line` (< the line count) whose name
  // equals line `line`'s name; nothing after the last of them. Starting from
  // Find, this walks every line of one name in order.
  std::optional<std::size_t> FindNext(std::size_t line) const;
  void Clear();

 private:
  std::uint64_t Hash(std::string_view name) const;
  std::string_view NameAt(std::size_t index) const;
  void Fill() const;
  // Whether a lookup may walk `lines` more lines instead of using the index
  // (counting them as walked); indexes the lines when the allowance is spent.
  bool MayWalk() const;
  void Walked(std::size_t lines) const;

  // One of the two is set: the lines Build was given.
  const std::vector<std::string_view>* view_lines_ = nullptr;
  const std::vector<std::string>* string_lines_ = nullptr;
  // Per slot: line index + 1 in the low half (0: an empty slot), the high
  // half of the name's hash in the high half, so that most names that
  // merely share a probe run are told apart without reading them.
  // Filled once under build_mutex_, then only read (after indexed_).
  mutable std::vector<std::uint64_t> slots_;
  // Per line, the next line of the same name + 1; 0 for none. Left empty
  // while no two lines share a name, which is the usual case.
  mutable std::vector<std::uint32_t> next_;
  std::array<std::uint64_t, 2> key_{};
  std::size_t count_ = 0;
  mutable std::mutex build_mutex_;
  mutable std::atomic<bool> indexed_{false};
  // Lines walked by lookups while the lines were not indexed.
  mutable std::atomic<std::size_t> walked_{0};
};

}  // namespace quire
