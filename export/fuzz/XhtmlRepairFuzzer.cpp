// libFuzzer target: any bytes as a book page through the HTML parser, the
// repairs and the XHTML writer; the page written must parse as XML.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "export/fuzz/XhtmlRepairTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = quire::fuzz::CheckXhtmlRepair(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
