// calibre's ebook-meta over an EPUB file, for tests: the metadata a
// reading program takes from it, and its cover as calibre makes it.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace quire::testing {

struct EbookMetaResult {
  bool ran = false;
  std::string output;
  // "Title", "Author(s)", "Languages", ...: the fields it printed.
  std::map<std::string, std::string> fields;
};

inline bool EbookMetaInstalled() {
  return access("/usr/bin/ebook-meta", X_OK) == 0;
}

// Runs ebook-meta on `epub`, writing the cover it finds to `cover` (a
// cover page is drawn by calibre's web engine, here without a display).
// calibre keeps its settings, temporary and runtime files in `scratch` (a
// private folder, as the web engine wants its runtime folder).
inline EbookMetaResult RunEbookMeta(const std::string& epub, const std::string& cover,
                                    const std::string& scratch) {
  EbookMetaResult result;
  const std::string command = "env CALIBRE_CONFIG_DIRECTORY='" + scratch +
                              "/config' CALIBRE_TEMP_DIR='" + scratch + "' XDG_RUNTIME_DIR='" +
                              scratch +
                              "' QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 "
                              "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu /usr/bin/ebook-meta '" +
                              epub + "' --get-cover='" + cover + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
    result.output.append(buffer.data(), read);
  }
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(start, end - start);
    const std::size_t colon = line.find(" : ");
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      name.erase(name.find_last_not_of(' ') + 1);
      result.fields[name] = line.substr(colon + 3);
    }
    start = end + 1;
  }
  result.ran = result.fields.count("Title") != 0;
  return result;
}

}  // namespace quire::testing
