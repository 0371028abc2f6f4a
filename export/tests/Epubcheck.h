// Debian's epubcheck over an EPUB file, for tests.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace quire::testing {

struct EpubcheckResult {
  bool ran = false;
  std::string output;
  // True when epubcheck reported neither errors nor fatal messages.
  bool Passed() const { return ran && output.find("0 fatals / 0 errors") != std::string::npos; }
  // True when it reported no warnings either.
  bool Clean() const {
    return ran && output.find("0 fatals / 0 errors / 0 warnings") != std::string::npos;
  }
};

// Runs Debian's epubcheck (the jar: /usr/bin/epubcheck needs binfmt_misc).
inline EpubcheckResult RunEpubcheck(const std::string& epub) {
  EpubcheckResult result;
  const std::string command = "java -jar /usr/share/java/epubcheck.jar '" + epub + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
    result.output.append(buffer.data(), read);
  }
  result.ran = result.output.find("Messages:") != std::string::npos;
  return result;
}

}  // namespace quire::testing
