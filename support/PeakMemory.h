// PeakMemory: the peak resident set of this process, as the reader's
// measuring modes and the benchmarks' yardsticks print it. Header-only, so
// that a yardstick can use it without linking any of Quire's libraries.
#pragma once

#include <cstdio>

namespace quire {

// The peak resident set of this process (VmHWM of /proc/self/status), in kB;
// -1 when unknown.
inline long long PeakMemoryKilobytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long long kilobytes = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return kilobytes;
}

}  // namespace quire
