// Finding a short, fixed piece of markup ("<param", "</title") in a page
// without regard to the letter case of its ASCII letters. Pages are read a
// vector at a time (support/ByteMarks.h, the widest the processor has):
// these searches run over every byte a search or a page production touches.
#pragma once

#include <cstddef>
#include <string_view>

namespace quire {

// The position of the first occurrence of `lower_needle` in `text` at or
// after `from`, ASCII letters compared without case (every other byte as it
// is); npos when there is none, and for an empty needle. The needle must be
// given with its ASCII letters in lower case. Time is linear in the text's
// size times the needle's at worst; meant for short needles.
std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view lower_needle,
                                  std::size_t from = 0);

}  // namespace quire
