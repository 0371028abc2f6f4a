// Content types of book files, always derived from the name's extension and
// never from the bytes. Two resolvers: the built-in list of 87 extensions used
// for every book file, and MimeTable, filled from the platform's own
// content-type database, used for site files that carry stored data and for
// the extensions the list lacks (through DatabaseMimeTypeOf, which reads the
// database once per run).
//
// The built-in list and DatabaseMimeTypeOf may be used from any thread; a
// MimeTable object from one thread at a time.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// The type every resolver answers when it knows none.
inline constexpr std::string_view kDefaultMimeType = "application/octet-stream";

// The content type of `name` from the built-in list, comparing the extension
// ignoring ASCII letter case and taking the first row that matches (".rtf" is
// "application/rtf"); kDefaultMimeType when none does. The view refers to
// static storage; no allocation.
std::string_view BuiltInMimeTypeOf(std::string_view name);

// True when the built-in list has a row for the name's extension (ASCII
// letter case ignored), even one that answers kDefaultMimeType.
bool BuiltInMimeListHas(std::string_view name);

// The same as a string: the form page serving and the search use.
std::string MimeTypeForName(std::string_view name);

// The built-in list as "extension=type" lines in its fixed order (87 lines,
// ".rtf" twice).
std::vector<std::string> FillMimeTypeList();

// Orders strings ignoring ASCII letter case.
struct AsciiCaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Where MimeTable reads the platform's content-type database. A file that
// is missing or unreadable contributes nothing.
struct MimeDatabaseFiles {
  // "type ext ext ..." lines (the mime.types format): fills ExtensionMap.
  std::filesystem::path ExtensionFile;
  // The shared MIME database's "weight:type:glob" lines: fills DatabaseMap.
  // Used when it exists; otherwise GlobsFile, "type:glob" lines.
  std::filesystem::path Globs2File;
  std::filesystem::path GlobsFile;
};

// The system's files: /etc/mime.types and /usr/share/mime/globs2 (or globs).
MimeDatabaseFiles SystemMimeDatabaseFiles();

enum class MimeTableFill { kEmpty, kFillNow };

// A content-type table with two maps keyed by extension (dot included,
// ASCII letter case ignored; a later assignment replaces an earlier one).
class MimeTable {
 public:
  using Map = std::map<std::string, std::string, AsciiCaseInsensitiveLess>;

  explicit MimeTable(MimeTableFill fill = MimeTableFill::kFillNow,
                     MimeDatabaseFiles files = SystemMimeDatabaseFiles());

  // Reads both maps from the database files, without clearing them first.
  // ExtensionMap gets every extension of every mime.types line, in file
  // order. DatabaseMap gets the simple "*.ext" globs only (patterns such as
  // "*.tar.gz" or "README*" can never equal the extension of a name); they
  // are assigned lowest priority first, so the glob the database prefers
  // (highest weight, then earliest line) is the one kept.
  void LoadFromRegistry();

  // The type of `name`: its extension in ExtensionMap; failing that, reloads
  // the database and looks in DatabaseMap; failing that, kDefaultMimeType.
  std::string MimeTypeOf(std::string_view name);

  const Map& ExtensionMap() const { return extension_map_; }
  const Map& DatabaseMap() const { return database_map_; }

  // The type of `name` from the maps as they are, without reloading: its
  // extension in ExtensionMap, else in DatabaseMap, else kDefaultMimeType
  // (what MimeTypeOf answers when the files did not change in between).
  std::string FoundMimeTypeOf(std::string_view name) const;

 private:
  MimeDatabaseFiles files_;
  Map extension_map_;
  Map database_map_;
};

// The type MimeTable(MimeTableFill::kFillNow, files).MimeTypeOf(name) gives,
// with the files read once per run instead of at every call (and again at
// every miss): on the first call for that set of files, while any other
// thread asking for it waits; later calls, from any thread, look in what
// that read. A file changed or added later is not seen until the next run.
std::string DatabaseMimeTypeOf(std::string_view name,
                               const MimeDatabaseFiles& files = SystemMimeDatabaseFiles());

}  // namespace quire
