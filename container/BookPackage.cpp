/*
 * Turns a UTF-8 Key=Value settings file and a folder of files into a book executable.
 * SettingsParser reads the file line by line into a BookPackage. A key that names a settings
 * record is set by walking the records with FieldSetter. The other keys build toolbar buttons,
 * listed files, marks and reserved fields, and ButtonGlyph, ButtonCaption and the File marks apply
 * to the latest Button= or File=. CollectBookFiles gathers the folder's files, listed ones first,
 * and PackBook joins both with a picture loader confined below the settings file's folder.
 */
#include "container/BookPackage.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "container/BookSettingsFields.h"
#include "support/Ascii.h"
#include "support/TextFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// Rejects a missing path, a directory or any other non-regular file before opening it. in.bad()
// after the copy catches read errors mid-file, and an empty file yields an empty string.
Result<std::string> ReadWholeFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    return Status::IoError("Cannot read \"" + path.string() + "\": not a regular file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::IoError("Cannot read \"" + path.string() + "\"");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return Status::IoError("Cannot read \"" + path.string() + "\"");
  return bytes.str();
}

// Holds the state of one Parse: the line number and key used in messages, the keys seen so far,
// and the package being filled. load_picture_ is a reference, so the loader must outlive the
// parser.
class SettingsParser {
 public:
  SettingsParser(const std::string& source_name, const PictureLoader& load_picture)
      : source_name_(source_name), load_picture_(load_picture) {}

  // Line numbers are 1-based and also count blank and # lines, so messages match an editor. The
  // first '=' splits the line and the value is not trimmed, so "Title = x" gives key "Title" and
  // value " x".
  Status Parse(std::string_view text) {
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_number_ = i + 1;
      std::string_view line = lines[i];
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos || line[first] == '#') continue;
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) return Error("a line needs the form Key=Value");
      std::string_view key = line.substr(0, equals);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
      // first exceeds the trimmed key's size only for a line like "  =x", whose key trims to
      // empty; min keeps remove_prefix in range.
      key.remove_prefix(std::min(first, key.size()));
      key_ = std::string(key);
      // TakePackage checks only whether a key was present, not its value.
      keys_given_.insert(key_);
      Status status = Apply(line.substr(equals + 1));
      if (!status.ok()) return status;
    }
    return Status::Ok();
  }

  // The package; a window size the file does not give is the reader's
  // default (a book stores 0 for none, which would make a window too small
  // to use).
  BookPackage TakePackage() {
    // "WindowWidth=0" keeps 0, because presence, not value, decides.
    if (!keys_given_.contains("WindowWidth")) package_.Settings.WindowWidth = kDefaultWindowWidth;
    if (!keys_given_.contains("WindowHeight")) {
      package_.Settings.WindowHeight = kDefaultWindowHeight;
    }
    return std::move(package_);
  }

 private:
  // One line whatever the value quoted in `text` holds: control characters
  // are written as the escapes the settings file itself uses.
  Status Error(const std::string& text) const {
    // For example, a value holding a tab and the byte 0x01 is shown with \t and \x escapes, so the
    // message stays on one line. The key prefix is left out when key_ is empty.
    std::string line;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '\n') {
        line += "\\n";
      } else if (c == '\r') {
        line += "\\r";
      } else if (c == '\t') {
        line += "\\t";
      } else if (byte < 0x20 || byte == 0x7F) {
        line += "\\x";
        AppendHexByte(line, byte);
      } else {
        line += c;
      }
    }
    return Status::InvalidArgument(source_name_ + ":" + std::to_string(line_number_) + ": " +
                                   (key_.empty() ? "" : key_ + ": ") + line);
  }

  // The value's text in the books' code page: the settings file is UTF-8;
  // \t \n \r \\ are the usual escapes and \xHH puts the byte HH as it is.
  Status BookText(std::string_view value, std::string& out) const {
    // Ordinary characters collect in plain and are converted to Windows-1252 at each flush. A \xHH
    // byte must skip conversion, so flush runs before the byte is appended to keep the order. For
    // example, "a\x80b" converts "a", appends 0x80, then converts "b" at the end.
    out.clear();
    std::string plain;
    auto flush = [&]() -> Status {
      auto converted = Utf8ToWindows1252(plain);
      if (!converted) {
        return Error("\"" + plain + "\" holds a character that Windows-1252 lacks (use \\xHH)");
      }
      out += *converted;
      plain.clear();
      return Status::Ok();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '\\') {
        plain += value[i];
        continue;
      }
      // A lone backslash at the end is an error, not a literal backslash.
      if (i + 1 >= value.size()) return Error("a backslash ends the value (write \\\\)");
      const char escape = value[++i];
      switch (escape) {
        case 't':
          plain += '\t';
          break;
        case 'n':
          plain += '\n';
          break;
        case 'r':
          plain += '\r';
          break;
        case '\\':
          plain += '\\';
          break;
        case 'x': {
          // Each index is bounds-checked first, so a value ending in "\x4" fails rather than
          // reading past the end.
          const int high = i + 1 < value.size() ? HexDigitValue(value[i + 1]) : -1;
          const int low = i + 2 < value.size() ? HexDigitValue(value[i + 2]) : -1;
          if (high < 0 || low < 0) return Error("\\x needs two hexadecimal digits");
          Status status = flush();
          if (!status.ok()) return status;
          // high * 16 + low lies in 0 to 255, and the cast keeps that byte as it is.
          out += static_cast<char>(high * 16 + low);
          // Together with the loop's ++i, this moves past both hex digits.
          i += 2;
          break;
        }
        default:
          return Error(std::string("unknown escape \\") + escape);
      }
    }
    return flush();
  }

  // Accepts an optional '-', then decimal or 0x/0X hexadecimal. from_chars rejects '+', spaces and
  // trailing text. For example, "-0x10" gives -16, and "0x" alone stays base 10 and fails at 'x'.
  // Both range limits are inclusive and are checked after the sign is applied.
  Status Integer(std::string_view value, std::int64_t minimum, std::int64_t maximum,
                 std::int64_t& out) const {
    std::string_view digits = value;
    int base = 10;
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') negative = true, digits.remove_prefix(1);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    std::int64_t parsed = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    // digits.empty() catches both "" and a lone "-".
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return Error("\"" + std::string(value) + "\" is not an integer");
    }
    if (negative) parsed = -parsed;
    if (parsed < minimum || parsed > maximum) {
      return Error(std::string(value) + " is out of range [" + std::to_string(minimum) + ", " +
                   std::to_string(maximum) + "]");
    }
    out = parsed;
    return Status::Ok();
  }

  Status Int32(std::string_view value, std::int32_t& out) const {
    std::int64_t parsed = 0;
    Status status = Integer(value, INT32_MIN, INT32_MAX, parsed);
    if (status.ok()) out = static_cast<std::int32_t>(parsed);
    return status;
  }

  Status Flag(std::string_view value, bool& out) const {
    // The words are matched without regard to letter case, so "Yes", "TRUE" and "0" are all
    // accepted.
    const std::string lower = AsciiLower(value);
    if (lower == "true" || lower == "yes" || lower == "1") {
      out = true;
    } else if (lower == "false" || lower == "no" || lower == "0") {
      out = false;
    } else {
      return Error("\"" + std::string(value) + "\" is not true or false");
    }
    return Status::Ok();
  }

  Status Picture(std::string_view value, PictureBytes& out) const {
    // An empty value clears the picture instead of loading one.
    if (value.empty()) {
      out.reset();
      return Status::Ok();
    }
    auto bytes = load_picture_(std::string(value));
    // The loader's message is wrapped with the file, line and key.
    if (!bytes.ok()) return Error(bytes.status().message());
    out = std::move(bytes).value();
    return Status::Ok();
  }

  Status Apply(std::string_view value);

  // Sets the settings field whose record the key names, found by walking
  // the records; the file table, buttons and reserved records have keys of
  // their own.
  class FieldSetter {
   public:
    FieldSetter(const SettingsParser& parser, std::string_view value)
        : parser_(parser), value_(value) {}
    bool found() const { return found_; }

    // Answers true to every condition, so every record is visited and any record key can match
    // whatever other fields hold.
    bool When(bool) { return true; }
    Status FileTable(std::string_view, std::vector<std::string>&) { return Status::Ok(); }
    // Each line with this key appends one item, so "K=a" then "K=b" gives two items. The check
    // runs after decoding, because \x0A could otherwise bring in a LF.
    Status Lines(std::string_view name, std::vector<std::string>& lines) {
      if (!Claims(name)) return Status::Ok();
      std::string text;
      QUIRE_TRY(parser_.BookText(value_, text));
      if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return parser_.Error("a list item cannot hold CR, LF or NUL: each item is one line");
      }
      lines.push_back(std::move(text));
      return Status::Ok();
    }
    Status Integer(std::string_view name, std::int32_t& field) {
      return Claims(name) ? parser_.Int32(value_, field) : Status::Ok();
    }
    Status Color(std::string_view name, std::uint32_t& field) {
      if (!Claims(name)) return Status::Ok();
      std::int64_t color = 0;
      // The range spans signed and unsigned, so -1 and 0xFFFFFFFF store the same bits.
      QUIRE_TRY(parser_.Integer(value_, INT32_MIN, UINT32_MAX, color));
      field = static_cast<std::uint32_t>(color);
      return Status::Ok();
    }
    Status Flag(std::string_view name, bool& field) {
      return Claims(name) ? parser_.Flag(value_, field) : Status::Ok();
    }
    Status Text(std::string_view name, std::string& field) {
      return Claims(name) ? parser_.BookText(value_, field) : Status::Ok();
    }
    Status Picture(std::string_view name, PictureBytes& field) {
      return Claims(name) ? parser_.Picture(value_, field) : Status::Ok();
    }
    // An icon's value is loaded the same way as a picture's, as the loader's bytes.
    Status Icon(std::string_view name, PictureBytes& field) { return Picture(name, field); }
    Status Buttons(std::string_view, std::vector<ToolbarButtonRecord>&, bool) {
      return Status::Ok();
    }
    Status Reserved(ReservedRecord, std::string_view) { return Status::Ok(); }

   private:
    // Claims only the first record whose name equals the key exactly, letter case included. found_
    // then makes later records of the same name pass, and tells Apply that the key named a record.
    bool Claims(std::string_view name) {
      if (found_ || name != parser_.key_) return false;
      found_ = true;
      return true;
    }

    const SettingsParser& parser_;
    std::string_view value_;
    bool found_ = false;
  };

  std::string source_name_;
  const PictureLoader& load_picture_;
  std::size_t line_number_ = 0;
  std::string key_;
  std::set<std::string> keys_given_;
  BookPackage package_;
};

Status SettingsParser::Apply(std::string_view value) {
  BookSettings& s = package_.Settings;
  ReservedFields& r = package_.Reserved;
  std::string text;
  // The settings' own fields by their record names.
  FieldSetter setter(*this, value);
  Status field = WalkSettingsArea(s, setter);
  // The tail block is walked only when no settings-area record matched and the walk raised no
  // error.
  if (field.ok() && !setter.found()) field = WalkTailBlock(s, setter);
  // A record name is matched before the fixed keys below, so a record named like one of them takes
  // it.
  if (setter.found()) return field;
  // Button= starts a new button holding only its tag; any ButtonGlyph and ButtonCaption lines
  // after it fill that button.
  if (key_ == "Button") {
    ToolbarButtonRecord button;
    Status status = Int32(value, button.Tag);
    if (status.ok()) s.Buttons.push_back(std::move(button));
    return status;
  }
  if (key_ == "ButtonGlyph" || key_ == "ButtonCaption") {
    if (s.Buttons.empty()) return Error("comes before any Button=");
    if (key_ == "ButtonGlyph") return Picture(value, s.Buttons.back().Glyph);
    return BookText(value, s.Buttons.back().Caption);
  }
  if (key_ == "File") {
    if (value.empty()) return Error("needs a file name");
    // The marks stay unset, so the file takes the package defaults in CollectBookFiles unless
    // later lines give its own.
    package_.ListedFiles.push_back({std::string(value), {}, {}, {}});
    return Status::Ok();
  }
  if (key_ == "FileSearchMark" || key_ == "FileSequenceMark" || key_ == "FileReserved") {
    if (package_.ListedFiles.empty()) return Error("comes before any File=");
    Status status = BookText(value, text);
    if (!status.ok()) return status;
    auto& file = package_.ListedFiles.back();
    (key_ == "FileSearchMark"     ? file.SearchMark
     : key_ == "FileSequenceMark" ? file.SequenceMark
                                  : file.Reserved) = text;
    return Status::Ok();
  }
  // These defaults apply to every file without its own mark, unlisted files included.
  if (key_ == "DefaultSearchMark") return BookText(value, package_.DefaultSearchMark);
  if (key_ == "DefaultSequenceMark") return BookText(value, package_.DefaultSequenceMark);
  if (key_ == "ReservedString") return BookText(value, r.SettingsString);
  if (key_ == "ReservedTailString") return BookText(value, r.TailString);
  if (key_ == "ReservedToolbarValue") return Int32(value, r.ToolbarValue);
  if (key_ == "ReservedTrailerValue") return Int32(value, r.TrailerValue);
  if (key_ == "ReservedLines") {
    Status status = BookText(value, text);
    if (status.ok()) r.SettingsLines.push_back(text);
    return status;
  }
  if (key_ == "ReservedBlock") {
    Status status = BookText(value, text);
    if (!status.ok()) return status;
    // For example, "ab" is padded with 31 NULs to 33 bytes; each \xHH escape counts as one byte.
    if (text.size() > 33)
      return Error("holds " + std::to_string(text.size()) + " bytes, at most 33");
    text.resize(33, '\0');
    r.Block = text;
    return Status::Ok();
  }
  return Error("unknown key (see docs/BOOK-SETTINGS.md)");
}

}  // namespace

// Stops at the first bad line. On success, TakePackage fills in default window sizes for the keys
// that were not given.
Result<BookPackage> ParseBookSettingsFile(std::string_view text, const std::string& source_name,
                                          const PictureLoader& load_picture) {
  SettingsParser parser(source_name, load_picture);
  Status status = parser.Parse(text);
  if (!status.ok()) return status;
  return parser.TakePackage();
}

// Paths are relative with forward slashes, such as "pages/a.html", and are sorted byte-wise.
// Listed names must match them exactly, letter case included. The result holds the listed files in
// listed order, then the rest in sorted order.
Result<std::vector<StoredFile>> CollectBookFiles(const std::string& folder,
                                                 const BookPackage& package) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    return Status::InvalidArgument("\"" + folder + "\" is not a folder");
  }
  std::vector<std::string> found;  // UTF-8 relative paths
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
  if (error) return Status::IoError("Cannot list \"" + folder + "\": " + error.message());
  // Passing an error code keeps iteration errors as a Status rather than exceptions.
  for (; it != end; it.increment(error)) {
    if (error) return Status::IoError("Cannot list \"" + folder + "\": " + error.message());
    // A link could lead anywhere, so the pack stops rather than store what
    // it points at.
    if (it->is_symlink(error)) {
      return Status::InvalidArgument("\"" + it->path().lexically_relative(folder).generic_string() +
                                     "\" is a symbolic link; a book stores only plain files");
    }
    // Anything that is not a regular file is skipped; the iterator descends into directories by
    // itself.
    if (!it->is_regular_file(error)) continue;
    found.push_back(fs::relative(it->path(), folder).generic_string());
  }
  // The sort lets lower_bound below find each listed name.
  std::sort(found.begin(), found.end());

  std::vector<StoredFile> files;
  std::vector<bool> taken(found.size(), false);
  // Converts the name to Windows-1252, reads the content, and takes each mark from the listed
  // entry when it is set there, else the package default; Reserved defaults to empty.
  auto add = [&](const std::string& name, const BookPackage::ListedFile* listed) -> Status {
    auto stored_name = Utf8ToWindows1252(name);
    if (!stored_name) {
      return Status::InvalidArgument("Cannot store \"" + name +
                                     "\": its name holds a character that Windows-1252 lacks");
    }
    auto content = ReadWholeFile(fs::path(folder) / name);
    if (!content.ok()) return content.status();
    StoredFile file;
    file.Name = *stored_name;
    file.Content = std::move(content).value();
    file.SearchMark =
        listed && listed->SearchMark ? *listed->SearchMark : package.DefaultSearchMark;
    file.SequenceMark =
        listed && listed->SequenceMark ? *listed->SequenceMark : package.DefaultSequenceMark;
    file.Reserved = listed && listed->Reserved ? *listed->Reserved : "";
    files.push_back(std::move(file));
    return Status::Ok();
  };
  for (const auto& listed : package.ListedFiles) {
    const auto at = std::lower_bound(found.begin(), found.end(), listed.Name);
    if (at == found.end() || *at != listed.Name) {
      return Status::InvalidArgument("File \"" + listed.Name +
                                     "\" named in the settings is not under \"" + folder + "\"");
    }
    const auto index = static_cast<std::size_t>(at - found.begin());
    // taken makes a second listing of the same name an error, and keeps listed files out of the
    // unlisted pass.
    if (taken[index])
      return Status::InvalidArgument("File \"" + listed.Name + "\" is listed twice");
    taken[index] = true;
    Status status = add(listed.Name, &listed);
    if (!status.ok()) return status;
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (taken[i]) continue;
    Status status = add(found[i], nullptr);
    if (!status.ok()) return status;
  }
  return files;
}

Result<std::string> PackBook(const std::string& settings_path, const std::string& folder) {
  auto text = ReadWholeFile(settings_path);
  if (!text.ok()) return text.status();
  // Pictures are named relative to this folder; settings_path itself is the source name in parse
  // messages.
  const fs::path base = fs::path(settings_path).parent_path();
  // A picture is a plain file below the settings file's folder: no absolute
  // path, no "..", and no link on the way.
  PictureLoader load = [&base](const std::string& relative) -> Result<std::string> {
    const fs::path path(relative);
    const auto outside = [&relative] {
      return Status::InvalidArgument("\"" + relative +
                                     "\" must name a file below the settings file's folder");
    };
    // An empty or rooted path such as "/x.bmp" is rejected before anything is read.
    if (path.empty() || path.has_root_path()) return outside();
    fs::path walked;
    // Every prefix is checked: "art/logo.bmp" checks "art" and then "art/logo.bmp", so a linked
    // folder on the way is caught too.
    for (const fs::path& part : path) {
      if (part == "..") return outside();
      walked /= part;
      std::error_code error;
      if (fs::is_symlink(fs::symlink_status(base / walked, error))) {
        return Status::InvalidArgument("\"" + walked.generic_string() +
                                       "\" is a symbolic link; a picture must be a plain file");
      }
    }
    // ReadWholeFile then rejects anything that is not a regular file.
    return ReadWholeFile(base / relative);
  };
  auto package = ParseBookSettingsFile(*text, settings_path, load);
  if (!package.ok()) return package.status();
  auto files = CollectBookFiles(folder, *package);
  if (!files.ok()) return files.status();
  // Returns what BuildBookExecutable returns for the collected files, settings and reserved
  // fields.
  return BuildBookExecutable(*files, package->Settings, package->Reserved);
}

}  // namespace quire
