// What the settings-file fuzz target runs, shared with the test that replays
// its corpus (tests/data/fuzz/settings-file/).
#pragma once

#include <string>
#include <string_view>

#include "container/BookPackage.h"
#include "container/BookSettingsJson.h"
#include "support/ConfinedFiles.h"

namespace quire::fuzz {

// Parses `input` as a packer's settings file, writes the settings it gives
// as JSON, and puts each listed file name through the extraction name checks.
// Returns what went wrong, or "" when every step kept its promises.
inline std::string CheckSettingsFile(std::string_view input) {
  const PictureLoader pictures = [](const std::string& path) -> Result<std::string> {
    if (path.size() % 3 == 0) return Status::IoError("Cannot read \"" + path + "\"");
    return "BM" + path;
  };
  auto package = ParseBookSettingsFile(input, "fuzz.settings", pictures);
  if (!package.ok()) {
    const std::string& message = package.status().message();
    if (message.empty() || message.find('\n') != std::string::npos) {
      return "unclear error: " + message;
    }
    return "";
  }
  const std::string json = BookSettingsToJson(package->Settings);
  if (json.empty() || json.front() != '{' || json.back() != '\n') return "JSON not one object";
  for (const char c : json) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') return "raw control byte in JSON";
  }
  for (const auto& listed : package->ListedFiles) {
    for (const NameRule rule : {NameRule::kBookPath, NameRule::kStrict}) {
      auto parts = ConfinedComponents(listed.Name, rule);
      if (!parts.ok()) continue;
      for (const std::string& part : *parts) {
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string_view("/\0:", 3)) != std::string::npos) {
          return "confined name \"" + listed.Name + "\" has the part \"" + part + "\"";
        }
        if (rule == NameRule::kBookPath && part.find('\\') != std::string::npos) {
          return "book path \"" + listed.Name + "\" keeps a backslash";
        }
      }
    }
  }
  return "";
}

}  // namespace quire::fuzz
