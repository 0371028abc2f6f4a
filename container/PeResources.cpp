/*
 * Finds a resource's bytes inside a Windows PE file. PeImage reads the DOS, COFF and optional
 * headers to get the resource data directory, and reads the section table to map RVAs to file
 * offsets. LocateResource then walks the resource tree's three levels (type, name, language) and
 * takes the first language's data entry. The public finders differ only in the matcher they pass
 * for the name level. Failures come back as NotAnExecutable, as Corruption through Damaged, or as
 * NotFound; FindEbookResource turns NotFound into NotABook.
 */
#include "container/PeResources.h"

#include <algorithm>
#include <string>
#include <vector>

#include "container/ByteReader.h"
#include "container/PeFormat.h"
#include "support/Ascii.h"

namespace quire {
namespace {

using namespace pe;  // NOLINT(google-build-using-namespace): the format's numbers
constexpr std::uint32_t kHighBit = kResourceHighBit;

// mapped_size is already clipped to the file's length, so any range within it can be cut from the
// file.
struct Section {
  std::uint32_t virtual_address = 0;
  std::uint32_t mapped_size = 0;  // bytes of the section that come from the file
  std::uint32_t raw_offset = 0;
};

// Messages start with "Book is damaged:", since these readers are used on books.
Status Damaged(std::string text) {
  return Status::Corruption("Book is damaged: " + std::move(text));
}

Status NotFound(std::string_view name) {
  return Status::NotFound("Resource " + std::string(name) + " not found");
}

// ReadHeaders must run before MapRva or SectionBytesFrom. Until it does, sections_ is empty and
// both of them return false.
class PeImage {
 public:
  explicit PeImage(std::string_view file) : file_(file) {}

  Status ReadHeaders(std::uint32_t& resource_rva, std::uint32_t& resource_size);

  // The file bytes of [rva, rva + size), which must lie inside one section's
  // data that is present in the file.
  bool MapRva(std::uint32_t rva, std::uint64_t size, std::string_view& bytes,
              std::uint64_t& file_offset) const {
    // The first section whose start is at or below rva and whose mapped data holds rva decides the
    // result. If that section cannot hold the whole range, the result is false and later sections
    // are not tried.
    for (const Section& section : sections_) {
      if (rva < section.virtual_address) continue;
      const std::uint64_t start = rva - section.virtual_address;
      // An empty range may sit right at the end of the section's data.
      if (start > section.mapped_size || (start == section.mapped_size && size > 0)) continue;
      // Worked example: a section at VA 0x1000 with 0x200 mapped bytes. rva 0x1100 with size 0x80
      // maps to raw_offset + 0x100, while size 0x180 fails because 0x100 + 0x180 > 0x200.
      if (start + size > section.mapped_size) return false;
      file_offset = section.raw_offset + start;
      bytes = file_.substr(file_offset, size);
      return true;
    }
    return false;
  }

  // The file bytes from `rva` to the end of its section's data in the file.
  bool SectionBytesFrom(std::uint32_t rva, std::string_view& bytes,
                        std::uint64_t& file_offset) const {
    for (const Section& section : sections_) {
      if (rva < section.virtual_address) continue;
      const std::uint64_t start = rva - section.virtual_address;
      // Unlike MapRva, this never accepts an rva at the end of the data, so the bytes returned are
      // never empty.
      if (start >= section.mapped_size) continue;
      file_offset = section.raw_offset + start;
      bytes = file_.substr(file_offset, section.mapped_size - start);
      return true;
    }
    return false;
  }

 private:
  std::string_view file_;
  std::vector<Section> sections_;
};

Status PeImage::ReadHeaders(std::uint32_t& resource_rva, std::uint32_t& resource_size) {
  ByteReader reader(file_);
  std::uint16_t dos_signature = 0;
  if (!reader.ReadUint16(dos_signature) || dos_signature != kDosSignature) {
    return Status::NotAnExecutable("Not a Windows executable: no \"MZ\" signature at offset 0");
  }
  std::uint32_t pe_offset = 0;
  // e_lfanew, the PE header's file offset, is a 32-bit value at 0x3C.
  if (!reader.Seek(kDosLfanewOffset) || !reader.ReadUint32(pe_offset)) {
    // A file shorter than the DOS header fails here, naming where it ended.
    reader.Seek(std::min(kDosLfanewOffset, reader.Size()));
    return reader.ShortRead("DOS header field e_lfanew", 4);
  }
  std::uint32_t pe_signature = 0;
  // Seek fails when e_lfanew points past the end of the file, and that case gets the same
  // NotAnExecutable as a wrong signature.
  if (!reader.Seek(pe_offset) || !reader.ReadUint32(pe_signature) || pe_signature != kPeSignature) {
    return Status::NotAnExecutable("Not a Windows executable: no \"PE\" signature at offset " +
                                   std::to_string(pe_offset));
  }

  std::string_view coff;
  // The COFF header follows the PE signature directly.
  if (!reader.Take(kCoffHeaderSize, coff)) {
    return reader.ShortRead("COFF file header", kCoffHeaderSize);
  }
  ByteReader coff_reader(coff);
  std::uint16_t section_count = 0;
  std::uint16_t optional_header_size = 0;
  // NumberOfSections is at offset 2 and SizeOfOptionalHeader at 16 within the 20 bytes taken.
  // These reads always succeed, so they are left unchecked.
  coff_reader.Seek(2);
  coff_reader.ReadUint16(section_count);
  coff_reader.Seek(16);
  coff_reader.ReadUint16(optional_header_size);

  // This is taken before Take advances the reader, so optional_reader reports file offsets in its
  // errors.
  const std::uint64_t optional_header_offset = reader.Offset();
  std::string_view optional_header;
  if (!reader.Take(optional_header_size, optional_header)) {
    return reader.ShortRead("optional header", optional_header_size);
  }
  ByteReader optional_reader(optional_header, optional_header_offset);
  std::uint16_t magic = 0;
  // A zero SizeOfOptionalHeader gives an empty header, which fails here.
  if (!optional_reader.ReadUint16(magic)) return optional_reader.ShortRead("optional header", 2);
  std::size_t directory_count_at = 0;
  // The directory count is at 92 in PE32 and at 108 in PE32+.
  if (magic == kMagicPe32) {
    directory_count_at = kRvaCountOffsetPe32;
  } else if (magic == kMagicPe32Plus) {
    directory_count_at = kRvaCountOffsetPe32Plus;
  } else {
    return Damaged("optional header at offset " + std::to_string(optional_header_offset) +
                   " has magic " + std::to_string(magic) + ", neither PE32 (" +
                   std::to_string(kMagicPe32) + ") nor PE32+ (" + std::to_string(kMagicPe32Plus) +
                   ")");
  }
  std::uint32_t directory_count = 0;
  if (!optional_reader.Seek(directory_count_at) || !optional_reader.ReadUint32(directory_count)) {
    optional_reader.Seek(std::min(directory_count_at, optional_reader.Size()));
    return optional_reader.ShortRead("optional header field NumberOfRvaAndSizes", 4);
  }
  resource_rva = 0;
  resource_size = 0;
  // The resource directory is entry 2, so it exists only when the count exceeds 2. Otherwise both
  // outputs stay 0, and LocateResource reports NotFound.
  if (directory_count > kResourceDirectoryIndex) {
    // Data directories follow the count; optional_reader now stands on the first.
    if (!optional_reader.Skip(kResourceDirectoryIndex * kDataDirectorySize) ||
        !optional_reader.ReadUint32(resource_rva) || !optional_reader.ReadUint32(resource_size)) {
      return optional_reader.ShortRead("resource data directory", 8);
    }
  }

  std::string_view table;
  // The section table follows the optional header, so the reader is already at its start.
  if (!reader.Take(std::size_t{section_count} * kSectionHeaderSize, table)) {
    return reader.ShortRead("section table", std::uint64_t{section_count} * kSectionHeaderSize);
  }
  sections_.reserve(section_count);
  for (std::size_t i = 0; i < section_count; ++i) {
    ByteReader header(table.substr(i * kSectionHeaderSize, kSectionHeaderSize));
    std::uint32_t virtual_size = 0, virtual_address = 0, raw_size = 0, raw_offset = 0;
    // The four fields (VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData) lie next to
    // each other from offset 8 of the 40-byte header.
    header.Seek(8);
    header.ReadUint32(virtual_size);
    header.ReadUint32(virtual_address);
    header.ReadUint32(raw_size);
    header.ReadUint32(raw_offset);
    // The loader maps min(VirtualSize, SizeOfRawData) bytes from the file (all
    // of SizeOfRawData when VirtualSize is 0); we only ever read what the file
    // actually holds.
    // A section whose data would start past the end of the file maps nothing.
    if (raw_offset > file_.size()) continue;
    // Worked example: VirtualSize 0x300 and SizeOfRawData 0x400 map 0x300 bytes. If the file is
    // 0x1000 bytes long with raw_offset 0xE00, the next line cuts this to 0x200.
    std::uint64_t mapped = virtual_size == 0 ? raw_size : std::min(virtual_size, raw_size);
    mapped = std::min<std::uint64_t>(mapped, file_.size() - raw_offset);
    // The cast is exact because mapped never exceeds raw_size.
    sections_.push_back(Section{virtual_address, static_cast<std::uint32_t>(mapped), raw_offset});
  }
  return Status::Ok();
}

// One level of the resource directory tree, read from the resource section.
struct DirectoryEntry {
  std::uint32_t name = 0;    // high bit: offset of a name string; else an id
  std::uint32_t target = 0;  // high bit: offset of a subdirectory; else of a data entry
  std::uint64_t offset = 0;  // where the entry itself lies in the file, for messages
};

// A directory has a 16-byte header with the named and id entry counts at offsets 12 and 14. Its
// 8-byte entries follow it, named ones first. offset counts from the resource directory's start.
Status ReadDirectory(ByteReader& section, std::uint32_t offset, std::string_view what,
                     std::vector<DirectoryEntry>& entries) {
  if (!section.Seek(offset)) {
    return Damaged(std::string(what) + " at resource offset " + std::to_string(offset) +
                   " lies outside the resource section (" + CountOfBytes(section.Size()) + ")");
  }
  std::string_view header;
  if (!section.Take(16, header)) return section.ShortRead(what, 16);
  ByteReader header_reader(header);
  std::uint16_t named_count = 0, id_count = 0;
  header_reader.Seek(12);
  header_reader.ReadUint16(named_count);
  header_reader.ReadUint16(id_count);
  const std::size_t count = std::size_t{named_count} + id_count;
  // The whole entry block is checked once, so the per-entry reads below need no checks. count is
  // at most 131070, so count * 8 does not overflow.
  if (count * 8 > section.Remaining()) {
    return section.ShortRead(std::string(what) + " entries", count * 8);
  }
  // entries is reused for every level of the walk, so it must be emptied first.
  entries.clear();
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    DirectoryEntry entry;
    entry.offset = section.Offset();
    section.ReadUint32(entry.name);
    section.ReadUint32(entry.target);
    entries.push_back(entry);
  }
  return Status::Ok();
}

// A resource name is a 16-bit unit count followed by that many UTF-16LE units. The string is read
// in full before lengths are compared, so a truncated string is reported even when it would not
// match.
bool NameEquals(ByteReader& section, std::uint32_t name_offset, std::string_view name,
                Status& status) {
  std::uint16_t length = 0;
  std::string_view units;
  if (!section.Seek(name_offset)) {
    status = Damaged("resource name string at resource offset " + std::to_string(name_offset) +
                     " lies outside the resource section (" + CountOfBytes(section.Size()) + ")");
    return false;
  }
  if (!section.ReadUint16(length)) {
    status = section.ShortRead("resource name string", 2);
    return false;
  }
  if (!section.Take(std::size_t{length} * 2, units)) {
    status = section.ShortRead("resource name string", std::size_t{length} * 2);
    return false;
  }
  // A length mismatch is a plain non-match and leaves status as it was.
  if (length != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned unit =
        static_cast<unsigned char>(units[2 * i]) |
        (static_cast<unsigned>(static_cast<unsigned char>(units[2 * i + 1])) << 8);
    const unsigned wanted = AsciiUpperByte(static_cast<unsigned char>(name[i]));
    // Only units below 0x80 are folded. For example, a stored "Icon" matches a wanted "ICON". A
    // unit from 0x80 up is compared as it stands against the name byte after AsciiUpperByte.
    const unsigned stored = unit < 0x80 ? AsciiUpperByte(static_cast<unsigned char>(unit)) : unit;
    if (stored != wanted) return false;
  }
  return true;
}

Status Subdirectory(const DirectoryEntry& entry, std::string_view what, std::uint32_t& offset) {
  if ((entry.target & kHighBit) == 0) {
    return Damaged("resource directory entry at offset " + std::to_string(entry.offset) + " for " +
                   std::string(what) + " points to data instead of a directory");
  }
  // The offset, minus the high bit, counts from the resource directory's start, as ReadDirectory
  // expects.
  offset = entry.target & ~kHighBit;
  return Status::Ok();
}

// Whether a name-directory entry is the wanted resource; sets `status` when
// reading the entry's name fails.
using EntryMatcher = bool (*)(const DirectoryEntry& entry, ByteReader& section, const void* wanted,
                              Status& status);

// The resource of type `type_id` whose name-directory entry `matches`
// accepts (the first such in stored order); `name` names it in messages.
Result<PeResource> LocateResource(std::string_view file, std::uint16_t type_id,
                                  std::string_view name, EntryMatcher matches, const void* wanted) {
  PeImage image(file);
  std::uint32_t directory_rva = 0, directory_size = 0;
  Status status = image.ReadHeaders(directory_rva, directory_size);
  if (!status.ok()) return status;
  // An RVA of 0 means the file has no resource directory. That is reported as absence, not damage.
  if (directory_rva == 0) return NotFound(name);

  // Offsets inside the resource tree count from the directory's start; the
  // tree may reach anywhere in the rest of its section.
  std::string_view rest;
  std::uint64_t section_offset = 0;
  // The tree's offsets may reach past directory_size, so the whole rest of the section is used.
  if (!image.SectionBytesFrom(directory_rva, rest, section_offset)) {
    return Damaged("resource directory at RVA " + std::to_string(directory_rva) +
                   " lies in no section present in the file");
  }
  ByteReader section(rest, section_offset);

  std::vector<DirectoryEntry> entries;
  status = ReadDirectory(section, 0, "resource type directory", entries);
  if (!status.ok()) return status;
  std::uint32_t names_offset = 0;
  bool found = false;
  for (const DirectoryEntry& entry : entries) {
    // Types stored by name have the high bit set and are never matched by an id.
    if ((entry.name & kHighBit) == 0 && entry.name == type_id) {
      status = Subdirectory(entry, "resource type " + std::to_string(type_id), names_offset);
      if (!status.ok()) return status;
      found = true;
      break;
    }
  }
  if (!found) return NotFound(name);

  status = ReadDirectory(section, names_offset, "resource name directory", entries);
  if (!status.ok()) return status;
  std::uint32_t languages_offset = 0;
  found = false;
  for (const DirectoryEntry& entry : entries) {
    // A false result with an ok status just means this entry does not match, so the loop goes on
    // to the next.
    if (!matches(entry, section, wanted, status)) {
      if (!status.ok()) return status;
      continue;
    }
    status = Subdirectory(entry, "resource " + std::string(name), languages_offset);
    if (!status.ok()) return status;
    found = true;
    break;
  }
  if (!found) return NotFound(name);

  status = ReadDirectory(section, languages_offset, "resource language directory", entries);
  if (!status.ok()) return status;
  if (entries.empty()) return NotFound(name);
  // The first language in stored order is taken, whichever language it is.
  const DirectoryEntry& language = entries.front();
  if ((language.target & kHighBit) != 0) {
    return Damaged("resource directory entry at offset " + std::to_string(language.offset) +
                   " for the language of resource " + std::string(name) +
                   " points to a directory instead of data");
  }
  std::string_view data_entry;
  // A data entry is 16 bytes. Its first two fields are the data's RVA and size.
  if (!section.Seek(language.target)) {
    return Damaged("resource data entry at resource offset " + std::to_string(language.target) +
                   " lies outside the resource section (" + CountOfBytes(section.Size()) + ")");
  }
  if (!section.Take(16, data_entry)) return section.ShortRead("resource data entry", 16);
  ByteReader entry_reader(data_entry);
  std::uint32_t data_rva = 0, data_size = 0;
  entry_reader.ReadUint32(data_rva);
  entry_reader.ReadUint32(data_size);

  PeResource resource;
  // The data RVA is relative to the image, not to the resource directory, so it is mapped through
  // the section table.
  if (!image.MapRva(data_rva, data_size, resource.bytes, resource.file_offset)) {
    return Damaged("data of resource " + std::string(name) + " (RVA " + std::to_string(data_rva) +
                   ", " + CountOfBytes(data_size) + ") lies outside the file's sections");
  }
  return resource;
}

}  // namespace

Result<PeResource> FindPeResource(std::string_view file, std::uint16_t type_id,
                                  std::string_view name) {
  return LocateResource(
      file, type_id, name,
      [](const DirectoryEntry& entry, ByteReader& section, const void* wanted, Status& status) {
        // Only named entries can match. wanted points at this function's name parameter, which
        // lives until LocateResource returns.
        return (entry.name & kHighBit) != 0 &&
               NameEquals(section, entry.name & ~kHighBit,
                          *static_cast<const std::string_view*>(wanted), status);
      },
      &name);
}

Result<PeResource> FindPeResourceById(std::string_view file, std::uint16_t type_id,
                                      std::uint16_t id) {
  return LocateResource(
      file, type_id, "#" + std::to_string(id),
      [](const DirectoryEntry& entry, ByteReader&, const void* wanted, Status&) {
        // Only id entries can match. The id also names the resource in messages as "#" followed by
        // the number.
        return (entry.name & kHighBit) == 0 &&
               entry.name == *static_cast<const std::uint16_t*>(wanted);
      },
      &id);
}

Result<PeResource> FindFirstPeResource(std::string_view file, std::uint16_t type_id) {
  return LocateResource(
      file, type_id, "of type " + std::to_string(type_id),
      [](const DirectoryEntry&, ByteReader&, const void*, Status&) { return true; }, nullptr);
}

Result<PeResource> FindEbookResource(std::string_view file) {
  auto resource = FindPeResource(file, kResourceTypeRcData, kEbookResourceName);
  // An executable without the resource is a program, not a damaged book.
  if (!resource.ok() && resource.status().IsNotFound()) {
    // The message is kept, and only the kind of failure changes.
    return Status::NotABook(resource.status().message());
  }
  return resource;
}

}  // namespace quire
