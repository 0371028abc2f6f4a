// libFuzzer target: arbitrary bytes as a whole book executable — the PE
// resource locator first, then everything the container reads.
#include <cstddef>
#include <cstdint>

#include "container/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quire::fuzz::ReadWholeBook(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
