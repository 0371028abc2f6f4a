/*
 * Turns BookSettings into JSON text. WriteJson pairs a JsonObjectWriter with a JsonFields visitor
 * and walks the settings area and then the tail block, so members appear in walk order. The writer
 * opens the object when constructed and closes it in its destructor, so the text is complete only
 * once WriteJson returns. With a stream, the string is a buffer that is written out whenever it
 * holds more than 64 KiB; without one, the whole text stays in the string. Walk statuses can be
 * discarded because every visitor method here returns Ok.
 */
#include "container/BookSettingsJson.h"

#include <cstdio>
#include <vector>

#include "container/BookSettingsFields.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// A book text (Windows-1252) as a JSON string; ASCII needs no decoding.
void AppendBookText(std::string& out, std::string_view book_text) {
  // Only a text containing a byte at or above 0x80 is decoded, so plain ASCII is escaped straight
  // from the view without a converted copy.
  for (char c : book_text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      AppendJsonString(out, Windows1252ToUtf8(book_text));
      return;
    }
  }
  AppendJsonString(out, book_text);
}

class JsonObjectWriter {
 public:
  // Appends to `out`; with a `stream`, hands the text on in pieces.
  JsonObjectWriter(std::string& out, std::ostream* stream) : out_(out), stream_(stream) {
    out_ += "{";
  }
  // Flush(0) writes whatever is left, so the stream receives the closing brace and final newline
  // only when the writer is destroyed.
  ~JsonObjectWriter() {
    out_ += "\n}\n";
    Flush(0);
  }

  void Key(std::string_view key) {
    // Flushing before each key, not after, means a piece may exceed kPieceSize by up to one
    // member's text.
    Flush(kPieceSize);
    out_ += first_ ? "\n  " : ",\n  ";
    first_ = false;
    AppendJsonString(out_, key);
    out_ += ": ";
  }
  void Text(std::string_view key, std::string_view book_text) {
    Key(key);
    AppendBookText(out_, book_text);
  }
  void Number(std::string_view key, long long value) {
    Key(key);
    out_ += std::to_string(value);
  }
  void Flag(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
  }
  void Picture(std::string_view key, const PictureBytes& picture) {
    Key(key);
    AppendPicture(picture);
  }
  template <typename LineRange>
  void Lines(std::string_view key, const LineRange& lines) {
    Key(key);
    if (lines.empty()) {
      out_ += "[]";
      return;
    }
    out_ += "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Flushing per item as well keeps a large line list, such as a file table of megabytes, from
      // being held whole before the next key.
      Flush(kPieceSize);
      out_ += i == 0 ? "\n    " : ",\n    ";
      AppendBookText(out_, lines[i]);
    }
    out_ += "\n  ]";
  }
  void Buttons(std::string_view key, const std::vector<ToolbarButtonRecord>& buttons) {
    Key(key);
    if (buttons.empty()) {
      out_ += "[]";
      return;
    }
    out_ += "[";
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      out_ += i == 0 ? "\n    " : ",\n    ";
      out_ += "{\"Tag\": " + std::to_string(buttons[i].Tag) + ", \"Caption\": ";
      AppendBookText(out_, buttons[i].Caption);
      out_ += ", \"Glyph\": ";
      AppendPicture(buttons[i].Glyph);
      out_ += "}";
    }
    out_ += "\n  ]";
  }

 private:
  static constexpr std::size_t kPieceSize = 64 * 1024;

  void Flush(std::size_t above) {
    // Without a stream nothing is ever written out, so out_ ends up holding the entire object.
    if (stream_ == nullptr || out_.size() <= above) return;
    stream_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
  }

  // A picture is reported only by its byte count, e.g. a 1078-byte BMP prints 1078.
  void AppendPicture(const PictureBytes& picture) {
    out_ += picture ? std::to_string(picture->size()) : "null";
  }

  std::string& out_;
  std::ostream* stream_;
  bool first_ = true;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  // Safe bytes are copied in runs between escapes rather than one at a time; bytes at or above
  // 0x80 pass through unchanged, so the input must already be UTF-8.
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(utf8.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      }
    }
  }
  // Appends the run after the last escaped byte, or the whole text when nothing needed escaping.
  out.append(utf8.substr(run));
  out += '"';
}

namespace {

// Every field a settings walk names, as JSON members in walk order (the
// records of both conditions included; reserved records left out).
template <typename FileTableLines>
class JsonFields {
 public:
  JsonFields(JsonObjectWriter& json, const FileTableLines& file_table)
      : json_(json), file_table_(file_table) {}

  // Returning true makes both branches of every condition appear, e.g. SplashPicture and
  // StartMessage are both printed whatever IntroIsPicture holds.
  bool When(bool) { return true; }
  // The walked FileTable is ignored and file_table_ is written instead, so a caller can pass a
  // span of views in its place.
  Status FileTable(std::string_view name, const std::vector<std::string>&) {
    json_.Lines(name, file_table_);
    return Status::Ok();
  }
  Status Lines(std::string_view name, const std::vector<std::string>& lines) {
    json_.Lines(name, lines);
    return Status::Ok();
  }
  Status Integer(std::string_view name, std::int32_t value) {
    json_.Number(name, value);
    return Status::Ok();
  }
  Status Color(std::string_view name, std::uint32_t value) {
    // The colour is widened before printing, so it shows as unsigned decimal, e.g. 0x0000FF prints
    // 255.
    json_.Number(name, value);
    return Status::Ok();
  }
  Status Flag(std::string_view name, bool value) {
    json_.Flag(name, value);
    return Status::Ok();
  }
  Status Text(std::string_view name, std::string_view value) {
    json_.Text(name, value);
    return Status::Ok();
  }
  Status Picture(std::string_view name, const PictureBytes& value) {
    json_.Picture(name, value);
    return Status::Ok();
  }
  Status Icon(std::string_view name, const PictureBytes& value) { return Picture(name, value); }
  Status Buttons(std::string_view name, const std::vector<ToolbarButtonRecord>& buttons, bool) {
    json_.Buttons(name, buttons);
    return Status::Ok();
  }
  Status Reserved(ReservedRecord, std::string_view) { return Status::Ok(); }

 private:
  JsonObjectWriter& json_;
  const FileTableLines& file_table_;
};

template <typename FileTableLines>
void WriteJson(std::string& out, std::ostream* stream, const BookSettings& s,
               const FileTableLines& file_table) {
  JsonObjectWriter json(out, stream);
  JsonFields<FileTableLines> fields(json, file_table);
  (void)WalkSettingsArea(s, fields);
  (void)WalkTailBlock(s, fields);
}

}  // namespace

std::string BookSettingsToJson(const BookSettings& settings) {
  std::string out;
  WriteJson(out, nullptr, settings, settings.FileTable);
  return out;
}

void WriteBookSettingsJson(std::ostream& out, const BookSettings& settings) {
  std::string piece;
  // piece is only the working buffer; all of the text ends up in out.
  WriteJson(piece, &out, settings, settings.FileTable);
}

void WriteBookSettingsJson(std::ostream& out, const BookSettings& settings,
                           std::span<const std::string_view> file_table) {
  std::string piece;
  WriteJson(piece, &out, settings, file_table);
}

}  // namespace quire
