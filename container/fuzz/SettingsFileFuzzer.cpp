// libFuzzer target: arbitrary bytes as a packer's settings file, then the
// JSON output of what it sets and the name checks on its listed files.
#include <cstddef>
#include <cstdint>

#include "container/fuzz/SettingsFileTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!quire::fuzz::CheckSettingsFile(input).empty()) __builtin_trap();
  return 0;
}
