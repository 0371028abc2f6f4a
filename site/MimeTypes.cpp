/*
 * Resolves a content type from a file name's extension in two ways. The first is a linear scan of
 * a fixed constexpr table, where the first matching row wins. The second is MimeTable, which
 * parses a mime.types file into one map and a globs2 or globs file into another. LoadFromRegistry
 * fills both maps through ReadLines, ReadExtensionFile and ReadGlobFile, and MimeTypeOf and
 * FoundMimeTypeOf look in the extension map before the database map, falling back to
 * kDefaultMimeType. DatabaseMimeTypeOf keeps one filled, const MimeTable per triple of file paths
 * in a mutex-guarded static map, so each distinct triple is parsed once per process.
 */
#include "site/MimeTypes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "support/Ascii.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// Both views refer to string literals, so the table needs no allocation and can be constexpr.
struct MimeRow {
  std::string_view extension;
  std::string_view type;
};

// The built-in list, in its fixed order. ".rtf" occurs twice; the first row
// wins. There are deliberately no rows for .jpg, .tif, .mpg, .mov or .mp3.
constexpr std::array<MimeRow, 87> kBuiltInMimeTypes = {{
    {".ez", "application/andrew-inset"},
    {".hqx", "application/mac-binhex40"},
    {".cpt", "application/mac-compactpro"},
    {".doc", "application/msword"},
    {".bin", "application/octet-stream"},
    {".oda", "application/oda"},
    {".pdf", "application/pdf"},
    {".ai", "application/postscript"},
    {".rtf", "application/rtf"},
    {".smi", "application/smil"},
    {".mif", "application/vnd.mif"},
    {".xls", "application/vnd.ms-excel"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".bcpio", "application/x-bcpio"},
    {".vcd", "application/x-cdlink"},
    {".pgn", "application/x-chess-pgn"},
    {".cpio", "application/x-cpio"},
    {".csh", "application/x-csh"},
    {".dcr", "application/x-director"},
    {".dvi", "application/x-dvi"},
    {".spl", "application/x-futuresplash"},
    {".gtar", "application/x-gtar"},
    {".hdf", "application/x-hdf"},
    {".js", "application/x-javascript"},
    {".skp", "application/x-koan"},
    {".latex", "application/x-latex"},
    {".nc", "application/x-netcdf"},
    {".sh", "application/x-sh"},
    {".shar", "application/x-shar"},
    {".swf", "application/x-shockwave-flash"},
    {".sit", "application/x-stuffit"},
    {".sv4cpio", "application/x-sv4cpio"},
    {".sv4crc", "application/x-sv4crc"},
    {".tar", "application/x-tar"},
    {".tcl", "application/x-tcl"},
    {".tex", "application/x-tex"},
    {".texinfo", "application/x-texinfo"},
    {".t", "application/x-troff"},
    {".man", "application/x-troff-man"},
    {".me", "application/x-troff-me"},
    {".ms", "application/x-troff-ms"},
    {".ustar", "application/x-ustar"},
    {".src", "application/x-wais-source"},
    {".zip", "application/zip"},
    {".au", "audio/basic"},
    {".mid", "audio/midi"},
    {".mpga", "audio/mpeg"},
    {".aif", "audio/x-aiff"},
    {".ram", "audio/x-pn-realaudio"},
    {".rpm", "audio/x-pn-realaudio-plugin"},
    {".ra", "audio/x-realaudio"},
    {".wav", "audio/x-wav"},
    {".pdb", "chemical/x-pdb"},
    {".bmp", "image/bmp"},
    {".gif", "image/gif"},
    {".ief", "image/ief"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".tiff", "image/tiff"},
    {".ras", "image/x-cmu-raster"},
    {".pnm", "image/x-portable-anymap"},
    {".pbm", "image/x-portable-bitmap"},
    {".pgm", "image/x-portable-graymap"},
    {".ppm", "image/x-portable-pixmap"},
    {".rgb", "image/x-rgb"},
    {".xbm", "image/x-xbitmap"},
    {".xpm", "image/x-xpixmap"},
    {".xwd", "image/x-xwindowdump"},
    {".igs", "model/iges"},
    {".msh", "model/mesh"},
    {".wrl", "model/vrml"},
    {".css", "text/css"},
    {".html", "text/html"},
    {".htm", "text/html"},
    {".asc", "text/plain"},
    {".txt", "text/plain"},
    {".rtx", "text/richtext"},
    {".rtf", "text/rtf"},
    {".sgml", "text/sgml"},
    {".tsv", "text/tab-separated-values"},
    {".etx", "text/x-setext"},
    {".xml", "text/xml"},
    {".mpeg", "video/mpeg"},
    {".qt", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".movie", "video/x-sgi-movie"},
    {".ice", "x-conference/x-cooltalk"},
}};

// Only these four characters count as space; form feed and vertical tab are kept as text.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a view into the caller's string, so it must not outlive it; a line of nothing but spaces
// trims to empty.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Lines of a text file; nothing when it is missing or unreadable.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  // An empty path stands for an unset file and yields no lines without touching the file system.
  if (path.empty()) return lines;
  // Binary mode leaves any trailing '\r' on each line; Trim strips it later.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) lines.push_back(std::move(line));
  return lines;
}

// mime.types: "type ext ext ..." per line; "#" starts a comment line.
void ReadExtensionFile(const std::filesystem::path& path, MimeTable::Map& map) {
  for (const std::string& raw : ReadLines(path)) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    // The copy is needed because istringstream takes a std::string; operator>> splits on any run
    // of whitespace, so tabs separate words too.
    std::istringstream words{std::string(line)};
    std::string type;
    std::string extension;
    // The first word is the type and every later word becomes '.' plus that word, overwriting any
    // earlier type for the same extension: after "text/html html" and then "text/x-foo html",
    // ".html" maps to text/x-foo.
    if (!(words >> type)) continue;
    while (words >> extension) map["." + extension] = type;
  }
}

// One usable glob line: a weight from 0 to 100, the type text, and the extension with its leading
// dot.
struct GlobEntry {
  int weight;
  std::string type;
  std::string extension;
};

// The extension a glob stands for when it is exactly "*." followed by
// characters that are neither wildcards nor dots; empty otherwise.
std::string SimpleGlobExtension(std::string_view glob) {
  // A size under 3 rejects a bare "*.". For example, "*.png" gives ".png", while "*.tar.gz" or
  // "*.[ch]" give empty because the rest holds a dot or a wildcard.
  if (glob.size() < 3 || glob.substr(0, 2) != "*.") return {};
  const std::string_view rest = glob.substr(2);
  if (rest.find_first_of(".*?[]\\:") != std::string_view::npos) return {};
  return "." + std::string(rest);
}

// globs2 lines are "weight:type:glob[:flags...]"; globs lines "type:glob"
// with the database's default weight of 50.
std::vector<GlobEntry> ReadGlobFile(const std::filesystem::path& path, bool weighted) {
  std::vector<GlobEntry> entries;
  for (const std::string& raw : ReadLines(path)) {
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    // Unweighted lines keep 50; weighted lines replace it with the parsed field.
    int weight = 50;
    if (weighted) {
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string weight_text(line.substr(0, colon));
      char* end = nullptr;
      const long value = std::strtol(weight_text.c_str(), &end, 10);
      // The end checks require the whole field before the colon to be a number: "80" passes, while
      // "8x", an empty field or anything outside 0..100 makes the line skipped.
      if (end == weight_text.c_str() || *end != '\0' || value < 0 || value > 100) continue;
      weight = static_cast<int>(value);
      // Dropping "weight:" leaves "type:glob[:flags]", the same shape as an unweighted line, so
      // the code below serves both formats.
      line.remove_prefix(colon + 1);
    }
    const std::size_t colon = line.find(':');
    // A colon at position 0 would mean an empty type, so that line is skipped.
    if (colon == std::string_view::npos || colon == 0) continue;
    const std::string_view type = line.substr(0, colon);
    std::string_view glob = line.substr(colon + 1);
    // With no flags, find returns npos and substr(0, npos) keeps the whole glob.
    glob = glob.substr(0, glob.find(':'));  // flags such as ":cs" follow the glob
    std::string extension = SimpleGlobExtension(glob);
    if (extension.empty()) continue;
    // Entries stay in file order, which the stable sort in LoadFromRegistry relies on to break
    // ties between equal weights.
    entries.push_back({weight, std::string(type), std::move(extension)});
  }
  return entries;
}

}  // namespace

// Scans in table order, so the duplicate ".rtf" resolves to the first row; comparing sizes first
// avoids the case-insensitive compare for most rows.
std::string_view BuiltInMimeTypeOf(std::string_view name) {
  const std::string_view extension = ExtensionOfName(name);
  // A name without an extension gets the default type without a scan.
  if (extension.empty()) return kDefaultMimeType;
  for (const MimeRow& row : kBuiltInMimeTypes) {
    if (row.extension.size() == extension.size() &&
        EqualsIgnoringAsciiCase(row.extension, extension)) {
      return row.type;
    }
  }
  return kDefaultMimeType;
}

// Uses the same matching as BuiltInMimeTypeOf but reports presence, so ".bin", whose row gives the
// default type, still counts.
bool BuiltInMimeListHas(std::string_view name) {
  const std::string_view extension = ExtensionOfName(name);
  if (extension.empty()) return false;
  return std::any_of(kBuiltInMimeTypes.begin(), kBuiltInMimeTypes.end(), [&](const MimeRow& row) {
    return row.extension.size() == extension.size() &&
           EqualsIgnoringAsciiCase(row.extension, extension);
  });
}

// Copies the static view into an owned string.
std::string MimeTypeForName(std::string_view name) {
  return std::string(BuiltInMimeTypeOf(name));
}

// One line per table row, both ".rtf" rows included, e.g. ".pdf=application/pdf".
std::vector<std::string> FillMimeTypeList() {
  std::vector<std::string> list;
  list.reserve(kBuiltInMimeTypes.size());
  for (const MimeRow& row : kBuiltInMimeTypes) {
    list.push_back(std::string(row.extension) + "=" + std::string(row.type));
  }
  return list;
}

// Compares each pair of characters after AsciiLowerChar, as unsigned bytes, so bytes above 0x7F
// order after ASCII; when one string is a prefix of the other, the shorter sorts first.
bool AsciiCaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char x = AsciiLowerChar(a[i]);
    const char y = AsciiLowerChar(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

// Fixed system locations; a file that is absent contributes no lines.
MimeDatabaseFiles SystemMimeDatabaseFiles() {
  return {"/etc/mime.types", "/usr/share/mime/globs2", "/usr/share/mime/globs"};
}

// With kEmpty both maps stay empty until LoadFromRegistry runs, either called directly or through
// a miss in MimeTypeOf.
MimeTable::MimeTable(MimeTableFill fill, MimeDatabaseFiles files) : files_(std::move(files)) {
  if (fill == MimeTableFill::kFillNow) LoadFromRegistry();
}

void MimeTable::LoadFromRegistry() {
  // Merges into the existing map without clearing it, so a repeated load reassigns the same keys
  // and keeps any other entries already there.
  ReadExtensionFile(files_.ExtensionFile, extension_map_);

  std::error_code error;
  // globs2 is used whenever it is a regular file; if the status check fails, error is set and the
  // result is false, so the code falls back to globs.
  const bool have_globs2 =
      !files_.Globs2File.empty() && std::filesystem::is_regular_file(files_.Globs2File, error);
  std::vector<GlobEntry> globs =
      have_globs2 ? ReadGlobFile(files_.Globs2File, true) : ReadGlobFile(files_.GlobsFile, false);
  // The database prefers the highest weight, then the earliest line; assign
  // in the opposite order so that the preferred entry is assigned last.
  std::stable_sort(globs.begin(), globs.end(),
                   [](const GlobEntry& a, const GlobEntry& b) { return a.weight > b.weight; });
  // For one extension with entries (50,a), (80,b), (50,c), the sort gives b, a, c; assigning in
  // reverse writes c, then a, then b, so b stays. With only the two 50s, a (the earlier line) is
  // written last.
  for (auto entry = globs.rbegin(); entry != globs.rend(); ++entry) {
    database_map_[entry->extension] = entry->type;
  }
}

// An entry that is present but holds an empty type counts as a miss.
std::string MimeTable::MimeTypeOf(std::string_view name) {
  const std::string_view extension = ExtensionOfName(name);
  if (auto found = extension_map_.find(extension);
      found != extension_map_.end() && !found->second.empty()) {
    return found->second;
  }
  // Every miss in the extension map reparses all the files; this also reassigns extension_map_,
  // but that map is not consulted again in this call.
  LoadFromRegistry();
  if (auto found = database_map_.find(extension);
      found != database_map_.end() && !found->second.empty()) {
    return found->second;
  }
  return std::string(kDefaultMimeType);
}

// Reads only, which is why it is const and can run on the shared tables of DatabaseMimeTypeOf; the
// initializer list fixes the order, the extension map before the database map.
std::string MimeTable::FoundMimeTypeOf(std::string_view name) const {
  const std::string_view extension = ExtensionOfName(name);
  for (const Map* map : {&extension_map_, &database_map_}) {
    if (auto found = map->find(extension); found != map->end() && !found->second.empty()) {
      return found->second;
    }
  }
  return std::string(kDefaultMimeType);
}

std::string DatabaseMimeTypeOf(std::string_view name, const MimeDatabaseFiles& files) {
  // Filled once per set of files and never changed after, so that a lookup
  // needs the lock only to find its table. A reload on a miss (MimeTypeOf)
  // would read the same files to the same maps.
  static std::mutex mutex;
  // Keyed by all three paths, so callers passing different files get separate tables; entries are
  // never removed, so the pointers taken from them stay valid for the rest of the program.
  static std::map<std::array<std::filesystem::path, 3>, std::unique_ptr<const MimeTable>> tables;
  const std::array<std::filesystem::path, 3> key = {files.ExtensionFile, files.Globs2File,
                                                    files.GlobsFile};
  const MimeTable* table = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // operator[] inserts a null pointer for a new key; the table is built while the lock is held,
    // so a second thread asking for the same files waits instead of parsing them again.
    std::unique_ptr<const MimeTable>& held = tables[key];
    if (held == nullptr) held = std::make_unique<const MimeTable>(MimeTableFill::kFillNow, files);
    table = held.get();
  }
  // The lookup runs outside the lock on a const table and, unlike MimeTypeOf, never reloads.
  return table->FoundMimeTypeOf(name);
}

}  // namespace quire
