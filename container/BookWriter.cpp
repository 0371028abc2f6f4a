/*
 * Builds a book executable in memory in three layers. BuildBookResource writes each stored file as
 * a length-prefixed record, then the settings area with a file table pointing at those records,
 * then a two-integer trailer. MakePeStub and BuildPeExecutable wrap that resource as the only
 * RCDATA resource of a one-section PE32 image. BuildBookExecutable then appends the tail settings
 * block and sets the checksum. The settings records come from WalkSettingsArea and WalkTailBlock,
 * which hand each record to a RecordWriter appending to one shared output string. Sizes stay at or
 * under the int32 maximum, so every stored offset and length fits a signed 4-byte integer.
 */
#include "container/BookWriter.h"

#include <limits>

#include "container/BookSettingsFields.h"
#include "container/PeFormat.h"
#include "support/Windows1252.h"

namespace quire {
namespace {

// The int32 maximum, 2,147,483,647, so that every offset or length written into the book fits the
// signed 4-byte integers it stores.
constexpr std::uint64_t kMaximumBookSize = std::numeric_limits<std::int32_t>::max();

// Stores into bytes that already exist: indexing never grows the string, so `at + 1` must lie
// inside `out`.
void PutUint16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutUint32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Little-endian; each byte goes through unsigned char first so that a byte such as 0xFF is not
// sign-extended over the higher bits.
std::uint32_t GetUint32(std::string_view in, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return value;
}

// Rounds up to a multiple of `alignment`, e.g. AlignUp(0x268, 0x200) = (0x268 + 0x1FF) / 0x200 *
// 0x200 = 2 * 0x200 = 0x400.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// PE layout of the stub: DOS header, PE headers right after it, one section.
constexpr std::uint32_t kPeHeaderOffset = 0x40;
constexpr std::uint32_t kOptionalHeaderSize = 224;  // PE32 with 16 data directories
constexpr std::uint32_t kOptionalHeaderOffset =
    kPeHeaderOffset + pe::kPeSignatureSize + pe::kCoffHeaderSize;
constexpr std::uint32_t kSectionTableOffset = kOptionalHeaderOffset + kOptionalHeaderSize;
// The resource entry of the optional header's data directories.
constexpr std::uint32_t kResourceDirectoryEntry =
    pe::kRvaCountOffsetPe32 + 4 + pe::kResourceDirectoryIndex * pe::kDataDirectorySize;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kHeadersSize = 0x200;  // kSectionTableOffset + 40, file-aligned
// The section starts at the first section-aligned address after the headers.
constexpr std::uint32_t kResourceRva = 0x1000;
constexpr std::uint32_t kImageBase = 0x400000;
// The resource tree: three one-entry directories (type, name, language), the
// data entry, the name "EBOOK" as a counted UTF-16 string, then the data.
constexpr std::uint32_t kTypeDirectory = 0;
// Each directory is a 16-byte header plus one 8-byte entry, hence the steps of 24.
constexpr std::uint32_t kNameDirectory = 24;
constexpr std::uint32_t kLanguageDirectory = 48;
constexpr std::uint32_t kDataEntry = 72;
// The data entry is 16 bytes (RVA, size, code page, reserved), so the name follows at 72 + 16 =
// 88; its 2-byte count and five UTF-16 units end at 100.
constexpr std::uint32_t kNameString = 88;
constexpr std::uint32_t kResourceData = 104;  // 8-aligned, after the 12-byte name

// Only the entry counts and the one entry are set; the header's first 12 bytes stay zero from the
// buffer's fill. The counts put the entry among named or ID entries, so each directory holds
// exactly one.
void PutDirectory(std::string& out, std::size_t at, bool named_entry, std::uint32_t name,
                  std::uint32_t target) {
  PutUint16(out, at + 12, named_entry ? 1 : 0);  // NumberOfNamedEntries
  PutUint16(out, at + 14, named_entry ? 0 : 1);  // NumberOfIdEntries
  PutUint32(out, at + 16, name);
  PutUint32(out, at + 20, target);
}

// Fails on the first forbidden character in `text`, naming it in the message; `name` is converted
// to UTF-8 only for the message. Any character other than TAB, CR, LF or "=" is reported as NUL,
// the only other one the callers' four-character sets hold.
Status CheckField(std::string_view what, std::string_view name, std::string_view text,
                  std::string_view forbidden) {
  for (char c : text) {
    if (forbidden.find(c) != std::string_view::npos) {
      return Status::InvalidArgument("Cannot store " + std::string(what) + " of \"" +
                                     Windows1252ToUtf8(name) +
                                     "\" in a file-table line: it holds a " +
                                     (c == '\t'   ? "TAB"
                                      : c == '\r' ? "CR"
                                      : c == '\n' ? "LF"
                                      : c == '='  ? "\"=\""
                                                  : "NUL") +
                                     " character");
    }
  }
  return Status::Ok();
}

}  // namespace

// The two's-complement bits go low byte first, so -1 is written FF FF FF FF.
void WriteBookInteger(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void WriteBookFlag(std::string& out, bool value) {
  out += value ? '\1' : '\0';
}

// A 4-byte length then the raw bytes; BuildBookResource checks the total of the file contents
// against the int32 maximum before writing them.
void WriteBookString(std::string& out, std::string_view text) {
  WriteBookInteger(out, static_cast<std::int32_t>(text.size()));
  out.append(text);
}

// Every line gets its own CR LF, the last included, so {"a", "b"} becomes a length of 6 followed
// by "a\r\nb\r\n".
void WriteBookLineList(std::string& out, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  WriteBookString(out, text);
}

// An absent picture and an empty one both encode as length 0 with no bytes after it.
void WriteBookBitmap(std::string& out, const PictureBytes& picture) {
  WriteBookString(out, picture ? std::string_view(*picture) : std::string_view());
}

void WriteIconRecord(std::string& out, const PictureBytes& icon) {
  WriteBookBitmap(out, icon);
}

namespace {

// Writes the records a settings walk names, in order.
class RecordWriter {
 public:
  // Holds references only; `out` and `reserved` must outlive the writer.
  RecordWriter(std::string& out, const ReservedFields& reserved) : out_(out), reserved_(reserved) {}

  // Hands the condition back unchanged; this writer adds no condition of its own.
  bool When(bool condition) { return condition; }
  Status FileTable(std::string_view name, const std::vector<std::string>& lines) {
    return Lines(name, lines);
  }
  Status Lines(std::string_view, const std::vector<std::string>& lines) {
    WriteBookLineList(out_, lines);
    return Status::Ok();
  }
  Status Integer(std::string_view, std::int32_t value) {
    WriteBookInteger(out_, value);
    return Status::Ok();
  }
  // Stored as its 32-bit pattern, so 0xFFFFFFFF becomes the integer -1 and is written FF FF FF FF.
  Status Color(std::string_view name, std::uint32_t value) {
    return Integer(name, static_cast<std::int32_t>(value));
  }
  Status Flag(std::string_view, bool value) {
    WriteBookFlag(out_, value);
    return Status::Ok();
  }
  Status Text(std::string_view, std::string_view value) {
    WriteBookString(out_, value);
    return Status::Ok();
  }
  Status Picture(std::string_view, const PictureBytes& value) {
    WriteBookBitmap(out_, value);
    return Status::Ok();
  }
  Status Icon(std::string_view, const PictureBytes& value) {
    WriteIconRecord(out_, value);
    return Status::Ok();
  }
  // A count, then each button's glyph and tag, and its caption only when `captions` is set.
  Status Buttons(std::string_view, const std::vector<ToolbarButtonRecord>& buttons, bool captions) {
    WriteBookInteger(out_, static_cast<std::int32_t>(buttons.size()));
    for (const ToolbarButtonRecord& button : buttons) {
      WriteBookBitmap(out_, button.Glyph);
      WriteBookInteger(out_, button.Tag);
      if (captions) WriteBookString(out_, button.Caption);
    }
    return Status::Ok();
  }
  // These records come from `reserved_`, not from the settings, so a caller can fill them with any
  // value.
  Status Reserved(ReservedRecord record, std::string_view) {
    switch (record) {
      case ReservedRecord::kSettingsString:
        WriteBookString(out_, reserved_.SettingsString);
        break;
      case ReservedRecord::kToolbarValue:
        WriteBookInteger(out_, reserved_.ToolbarValue);
        break;
      case ReservedRecord::kBlock: {
        // Copied because `reserved_` is const; the resize pads a short block with zeros or cuts a
        // long one, so exactly kReservedBlockSize bytes are written whatever Block holds.
        std::string block = reserved_.Block;
        block.resize(kReservedBlockSize, '\0');
        out_ += block;
        break;
      }
      case ReservedRecord::kSettingsLines:
        WriteBookLineList(out_, reserved_.SettingsLines);
        break;
      case ReservedRecord::kTailString:
        WriteBookString(out_, reserved_.TailString);
        break;
    }
    return Status::Ok();
  }

 private:
  std::string& out_;
  const ReservedFields& reserved_;
};

}  // namespace

std::string SettingsAreaBytes(const BookSettings& settings, const ReservedFields& reserved) {
  std::string out;
  // The walk's status is dropped: every RecordWriter method returns Ok.
  RecordWriter records(out, reserved);
  (void)WalkSettingsArea(settings, records);
  return out;
}

// The block's own start in the file is written after all its records, as its final 4 bytes.
std::string TailBlockBytes(const BookSettings& settings, std::int32_t block_offset,
                           const ReservedFields& reserved) {
  std::string out;
  RecordWriter records(out, reserved);
  (void)WalkTailBlock(settings, records);
  WriteBookInteger(out, block_offset);
  return out;
}

// Every file is checked before any is written, so a bad name fails without partial output.
Result<std::string> BuildBookResource(const std::vector<StoredFile>& files,
                                      const BookSettings& settings,
                                      const ReservedFields& reserved) {
  // Each file adds its 4 length bytes plus its content, the exact size of its record; the sum also
  // sizes the reserve below.
  std::uint64_t total = 0;
  for (const StoredFile& file : files) {
    if (file.Name.empty()) return Status::InvalidArgument("Cannot store a file with an empty name");
    // A name may not hold "=", which ends it in the table line, and a mark may not hold TAB, which
    // separates the fields; no field may hold CR or LF, which end the lines. The explicit length 4
    // keeps the NUL, which a plain literal would end at.
    Status status = CheckField("the name", file.Name, file.Name, std::string_view("=\r\n\0", 4));
    if (status.ok())
      status =
          CheckField("the SearchMark", file.Name, file.SearchMark, std::string_view("\t\r\n\0", 4));
    if (status.ok())
      status = CheckField("the SequenceMark", file.Name, file.SequenceMark,
                          std::string_view("\t\r\n\0", 4));
    if (status.ok())
      status = CheckField("the reserved field", file.Name, file.Reserved,
                          std::string_view("\t\r\n\0", 4));
    if (!status.ok()) return status;
    total += 4 + file.Content.size();
  }
  // Checked before any copying; e.g. two files of 1 GiB give 2 * (4 + 2^30) = 2,147,483,656, just
  // over the limit.
  if (total > kMaximumBookSize) {
    return Status::InvalidArgument("Cannot store " + std::to_string(total) +
                                   " bytes of files: a book holds at most 2 GB");
  }
  std::string resource;
  resource.reserve(static_cast<std::size_t>(total));
  // A copy, so the caller's settings keep their own FileTable while the one built from `files`
  // replaces it here.
  BookSettings stored = settings;
  stored.FileTable.clear();
  stored.FileTable.reserve(files.size());
  for (const StoredFile& file : files) {
    // The offset is taken before the record is appended, so it points at the record's length; e.g.
    // a first file of 10 bytes gets offset 0 and the next one offset 14.
    stored.FileTable.push_back(file.Name + "=" + file.SearchMark + "\t" + file.SequenceMark + "\t" +
                               file.Reserved + "\t" + std::to_string(resource.size()));
    WriteBookString(resource, file.Content);
  }
  // Taken before the settings are appended; it becomes the resource's last 4 bytes, after
  // TrailerValue.
  const std::size_t settings_offset = resource.size();
  resource += SettingsAreaBytes(stored, reserved);
  WriteBookInteger(resource, reserved.TrailerValue);
  WriteBookInteger(resource, static_cast<std::int32_t>(settings_offset));
  // Checked again because the settings area and trailer add bytes beyond the file total checked
  // above.
  if (resource.size() > kMaximumBookSize) {
    return Status::InvalidArgument("Cannot build a book of " + std::to_string(resource.size()) +
                                   " bytes: a book holds at most 2 GB");
  }
  return resource;
}

// Builds only the headers and the resource tree; `head` ends exactly where the resource bytes
// start, at kHeadersSize + kResourceData.
Result<PeStub> MakePeStub(std::uint64_t resource_size) {
  // The section holds the 104-byte tree then the resource; e.g. a 1,000-byte resource gives
  // section_size 1,104, raw_size AlignUp(1104, 0x200) = 1,536 and padding 432.
  const std::uint64_t section_size = kResourceData + resource_size;
  const std::uint64_t raw_size = AlignUp(section_size, kFileAlignment);
  // Staying within the int32 limit also keeps the casts of these sizes to uint32 below from
  // truncating.
  if (kHeadersSize + raw_size > kMaximumBookSize) {
    return Status::InvalidArgument("Cannot build a book of " + std::to_string(resource_size) +
                                   " bytes: a book holds at most 2 GB");
  }
  PeStub stub;
  std::string& head = stub.head;
  // Zero-filled, so every header field not set below stays zero.
  head.assign(kHeadersSize + kResourceData, '\0');

  // DOS header: the signature and where the PE headers are.
  PutUint16(head, 0, pe::kDosSignature);
  PutUint32(head, pe::kDosLfanewOffset, kPeHeaderOffset);

  // PE signature and COFF file header.
  PutUint32(head, kPeHeaderOffset, pe::kPeSignature);
  const std::size_t coff = kPeHeaderOffset + pe::kPeSignatureSize;
  PutUint16(head, coff + 0, 0x014C);  // i386
  PutUint16(head, coff + 2, 1);       // one section
  PutUint16(head, coff + 16, kOptionalHeaderSize);
  PutUint16(head, coff + 18, 0x0102);  // executable image, 32-bit machine

  // PE32 optional header.
  const std::size_t optional = kOptionalHeaderOffset;
  // E.g. section_size 1,104 rounds up to 0x1000, so SizeOfImage is 0x1000 + 0x1000 = 0x2000.
  const auto image_size =
      static_cast<std::uint32_t>(kResourceRva + AlignUp(section_size, kSectionAlignment));
  PutUint16(head, optional + 0, pe::kMagicPe32);
  head[optional + 2] = 2;                                               // linker version 2.0
  PutUint32(head, optional + 8, static_cast<std::uint32_t>(raw_size));  // SizeOfInitializedData
  PutUint32(head, optional + 20, kResourceRva);                         // BaseOfCode
  PutUint32(head, optional + 24, kResourceRva);                         // BaseOfData
  PutUint32(head, optional + 28, kImageBase);
  PutUint32(head, optional + 32, kSectionAlignment);
  PutUint32(head, optional + 36, kFileAlignment);
  PutUint16(head, optional + 40, 4);  // operating system version 4.0
  PutUint16(head, optional + 48, 4);  // subsystem version 4.0
  PutUint32(head, optional + 56, image_size);
  PutUint32(head, optional + 60, kHeadersSize);
  PutUint16(head, optional + 68, 2);         // Windows GUI subsystem
  PutUint32(head, optional + 72, 0x100000);  // stack reserve
  PutUint32(head, optional + 76, 0x1000);    // stack commit
  PutUint32(head, optional + 80, 0x100000);  // heap reserve
  PutUint32(head, optional + 84, 0x1000);    // heap commit
  PutUint32(head, optional + pe::kRvaCountOffsetPe32, 16);
  PutUint32(head, optional + kResourceDirectoryEntry, kResourceRva);
  PutUint32(head, optional + kResourceDirectoryEntry + 4, static_cast<std::uint32_t>(section_size));

  // The one section.
  const std::size_t section = kSectionTableOffset;
  // The name field is exactly 8 bytes padded with NUL; the explicit length keeps the NULs.
  head.replace(section, 8, std::string_view(".rsrc\0\0\0", 8));
  PutUint32(head, section + 8, static_cast<std::uint32_t>(section_size));  // VirtualSize
  PutUint32(head, section + 12, kResourceRva);
  PutUint32(head, section + 16, static_cast<std::uint32_t>(raw_size));
  PutUint32(head, section + 20, kHeadersSize);
  PutUint32(head, section + 36, 0x40000040);  // initialized data, readable

  // The resource tree; subdirectory offsets carry the high bit, a name
  // offset too.
  const std::size_t tree = kHeadersSize;
  // Three levels of one entry each: type RCDATA by ID, then the name "EBOOK" by string, then
  // language ID 0 leading to the data entry, which holds an RVA rather than a file offset.
  PutDirectory(head, tree + kTypeDirectory, false, pe::kResourceTypeRcData,
               pe::kResourceHighBit | kNameDirectory);
  PutDirectory(head, tree + kNameDirectory, true, pe::kResourceHighBit | kNameString,
               pe::kResourceHighBit | kLanguageDirectory);
  PutDirectory(head, tree + kLanguageDirectory, false, 0, kDataEntry);
  PutUint32(head, tree + kDataEntry, kResourceRva + kResourceData);
  PutUint32(head, tree + kDataEntry + 4, static_cast<std::uint32_t>(resource_size));
  // A 16-bit count of 5, then five UTF-16 units; each ASCII letter widens to one unit with a zero
  // high byte.
  PutUint16(head, tree + kNameString, 5);
  const std::string_view name = "EBOOK";
  for (std::size_t i = 0; i < name.size(); ++i) {
    PutUint16(head, tree + kNameString + 2 + 2 * i, static_cast<unsigned char>(name[i]));
  }
  // Zeros after the resource that bring the section's file bytes up to raw_size, as the section
  // header declares.
  stub.padding = static_cast<std::size_t>(raw_size - section_size);
  return stub;
}

// The head, the resource and the padding, in that order; the head is moved out of the stub.
Result<std::string> BuildPeExecutable(std::string_view resource) {
  auto stub = MakePeStub(resource.size());
  if (!stub.ok()) return stub.status();
  std::string file = std::move(stub->head);
  file.reserve(file.size() + resource.size() + stub->padding);
  file.append(resource);
  file.append(stub->padding, '\0');
  return file;
}

// A file too short for the DOS header, or whose header puts the checksum past the end, is left
// unchanged. The field is zeroed first so that it adds nothing to its own sum.
void SetPeChecksum(std::string& file) {
  if (file.size() < 0x40) return;
  const std::size_t checksum_at = GetUint32(file, pe::kDosLfanewOffset) + pe::kPeSignatureSize +
                                  pe::kCoffHeaderSize + pe::kChecksumOffset;
  if (checksum_at + 4 > file.size()) return;
  PutUint32(file, checksum_at, 0);
  std::uint64_t sum = 0;
  // Adds the file as little-endian 16-bit words, folding the carry back into the low 16 bits each
  // step; an odd last byte counts as a word with a zero high byte.
  for (std::size_t i = 0; i < file.size(); i += 2) {
    std::uint32_t word = static_cast<unsigned char>(file[i]);
    if (i + 1 < file.size())
      word |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[i + 1])) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The folded 16-bit sum plus the file's length.
  PutUint32(file, checksum_at, static_cast<std::uint32_t>(sum + file.size()));
}

Result<std::string> BuildBookExecutable(const std::vector<StoredFile>& files,
                                        const BookSettings& settings,
                                        const ReservedFields& reserved) {
  auto resource = BuildBookResource(files, settings, reserved);
  if (!resource.ok()) return resource.status();
  auto file = BuildPeExecutable(*resource);
  if (!file.ok()) return file.status();
  // The tail starts right after the image, so its offset is the image's size.
  const std::string tail =
      TailBlockBytes(settings, static_cast<std::int32_t>(file->size()), reserved);
  if (file->size() + tail.size() > kMaximumBookSize) {
    return Status::InvalidArgument("Cannot build a book of " +
                                   std::to_string(file->size() + tail.size()) +
                                   " bytes: a book holds at most 2 GB");
  }
  file->append(tail);
  // Last, because the checksum covers every byte, the tail included.
  SetPeChecksum(*file);
  return std::move(file).value();
}

}  // namespace quire
