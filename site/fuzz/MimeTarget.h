// What the MIME fuzz target runs, shared with the test that replays its
// corpus (tests/data/fuzz/mime/). The first byte picks the table:
//   even  the rest is a file name for the built-in list
//   odd   the rest is a content-type database: NUL-separated mime.types,
//         globs2 and globs texts (globs2 left out when the byte's bit 1 is
//         set), written to files in a folder of the caller's and loaded
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "site/MimeTypes.h"
#include "support/Ascii.h"
#include "support/TextFields.h"

namespace quire::fuzz {

// The built-in answer is the first "extension=type" row whose extension is
// the name's (ASCII letter case ignored), and letter case never changes it.
inline std::string CheckBuiltInMimeType(std::string_view name) {
  static const std::vector<std::string> rows = FillMimeTypeList();
  const std::string_view extension = ExtensionOfName(name);
  std::string_view expected = kDefaultMimeType;
  bool listed = false;
  for (const std::string& row : rows) {
    const std::string_view row_extension = NameOfLine(row);
    if (!extension.empty() && EqualsIgnoringAsciiCase(row_extension, extension)) {
      expected = ValueOfLine(row);
      listed = true;
      break;
    }
  }
  const std::string_view type = BuiltInMimeTypeOf(name);
  if (type != expected) return "built-in type differs from the list's first row";
  if (BuiltInMimeListHas(name) != listed) return "list membership differs";
  if (MimeTypeForName(name) != type) return "the two forms differ";
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(AsciiUpperByte(static_cast<unsigned char>(c)));
  if (BuiltInMimeTypeOf(upper) != type || BuiltInMimeTypeOf(AsciiLower(name)) != type) {
    return "letter case changed the type";
  }
  return "";
}

// Every key is a dot and a simple extension, and a key's name gets its
// map's type (the first map's when both have it).
inline std::string CheckMimeDatabase(bool with_globs2, std::string_view input,
                                     const std::filesystem::path& folder) {
  std::vector<std::string_view> parts;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = input.find('\0');
    parts.push_back(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  const MimeDatabaseFiles files{folder / "mime.types", folder / "globs2", folder / "globs"};
  std::filesystem::remove(files.Globs2File);
  const auto write = [](const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
  };
  write(files.ExtensionFile, parts[0]);
  if (with_globs2) write(files.Globs2File, parts[1]);
  write(files.GlobsFile, parts[2]);

  MimeTable table(MimeTableFill::kFillNow, files);
  for (const auto& [extension, type] : table.ExtensionMap()) {
    if (extension.size() < 2 || extension[0] != '.' || type.empty() ||
        extension.find_first_of(" \t\r\n\v\f") != std::string::npos ||
        type.find_first_of(" \t\r\n\v\f") != std::string::npos) {
      return "mime.types entry \"" + extension + "=" + type + "\" badly split";
    }
  }
  for (const auto& [extension, type] : table.DatabaseMap()) {
    if (extension.size() < 2 || extension[0] != '.' || type.empty() ||
        extension.find_first_of(".*?[]\\:", 1) != std::string::npos) {
      return "glob entry \"" + extension + "=" + type + "\" is no simple extension";
    }
  }
  const MimeTable::Map extensions = table.ExtensionMap();
  const MimeTable::Map database = table.DatabaseMap();
  // A miss in the first map reloads the files (three files read again), so
  // the first two keys of each map stand for all of them.
  for (const auto* map : {&extensions, &database}) {
    int asked = 0;
    for (const auto& [extension, type] : *map) {
      if (++asked > 2) break;
      const std::string name = "file" + extension;
      if (ExtensionOfName(name) != extension) continue;
      const auto listed = extensions.find(extension);
      const std::string& expected = listed != extensions.end() ? listed->second : type;
      if (table.MimeTypeOf(name) != expected) return "\"" + name + "\" got another type";
    }
  }
  if (table.MimeTypeOf("file.quire-none") != kDefaultMimeType &&
      !extensions.contains(".quire-none") && !database.contains(".quire-none")) {
    return "an unknown extension got a type";
  }
  return "";
}

inline std::string CheckMime(std::string_view input, const std::filesystem::path& folder) {
  if (input.empty()) return "";
  const auto selector = static_cast<unsigned char>(input[0]);
  if (selector % 2 == 0) return CheckBuiltInMimeType(input.substr(1));
  return CheckMimeDatabase((selector & 2) == 0, input.substr(1), folder);
}

}  // namespace quire::fuzz
