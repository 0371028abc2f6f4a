// Case-insensitive lookup of book file names, letters folded as the books'
// code page (Windows-1252) pairs them (Windows1252Lower of support/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// A hash index from names to the first of a list of name=value lines with that
// name (compared with EqualsIgnoringCase1252). Lookups cost one hash and
// a few comparisons. The hash is keyed with a random key per index, so a book
// cannot line its names up to collide and make building the index quadratic.
class FileNameIndex {
 public:
  FileNameIndex();

  // Indexes `lines`, which (and whose bytes) must stay alive and unchanged
  // while the index is used. Any earlier content is dropped.
  void Build(const std::vector<std::string_view>& lines);
  void Build(const std::vector<std::string>& lines);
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
  void Fill(std::size_t count);

  // One of the two is set: the lines Build was given.
  const std::vector<std::string_view>* view_lines_ = nullptr;
  const std::vector<std::string>* string_lines_ = nullptr;
  // Per slot: line index + 1 in the low half (0: an empty slot), the high
  // half of the name's hash in the high half, so that most names that
  // merely share a probe run are told apart without reading them.
  std::vector<std::uint64_t> slots_;
  // Per line, the next line of the same name + 1; 0 for none. Left empty
  // while no two lines share a name, which is the usual case.
  std::vector<std::uint32_t> next_;
  std::array<std::uint64_t, 2> key_{};
};

}  // namespace quire
