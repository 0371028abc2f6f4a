// Case-insensitive lookup of book file names, as the books' code page
// (Windows-1252) folds letters: ASCII letters, À-Þ (except ×) to à-þ, and
// Š/š, Œ/œ, Ž/ž, Ÿ/ÿ.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// The lower-case form of one Windows-1252 byte (the byte itself when it is
// not an upper-case letter).
char FoldBookNameCase(char byte);
std::string FoldBookNameCase(std::string_view text);
bool EqualsIgnoringBookNameCase(std::string_view a, std::string_view b);

// A hash index from names to the first of a list of name=value lines with that
// name (compared with EqualsIgnoringBookNameCase). Lookups cost one hash and
// a few comparisons. The hash is keyed with a random key per index, so a book
// cannot line its names up to collide and make building the index quadratic.
class FileNameIndex {
 public:
  FileNameIndex();

  // Indexes `lines`, which must stay alive and unchanged while the index is
  // used. Any earlier content is dropped.
  void Build(const std::vector<std::string>& lines);
  // The index of the first line whose name equals `name`.
  std::optional<std::size_t> Find(std::string_view name) const;
  void Clear();

 private:
  std::uint64_t Hash(std::string_view name) const;

  const std::vector<std::string>* lines_ = nullptr;
  std::vector<std::uint32_t> slots_;  // line index + 1; 0 is an empty slot
  std::array<std::uint64_t, 2> key_{};
};

}  // namespace quire
