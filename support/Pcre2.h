// Owning handles for PCRE2's objects, for the libraries that link PCRE2
// (8-bit code units).
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
// pcre2.h needs a code unit width before it is included; 8 maps the short names to the 8-bit
// functions, unless the build defines another width first.
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <memory>

namespace quire::pcre {

// Each deleter lets the matching unique_ptr alias below free its object with the right PCRE2 call
// when the handle is reset or destroyed.
struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextDeleter>;
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackDeleter>;

}  // namespace quire::pcre
