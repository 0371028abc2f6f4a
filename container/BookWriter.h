// BookWriter: builds book executables — the EBOOK resource (stored files,
// file table, settings area, trailer), a minimal PE32 image holding it as
// RCDATA "EBOOK", and the tail settings block appended after the image — the
// inverse of BookContainer. Used by `quire-tool pack` and by tests that build
// books in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "container/BookSettings.h"
#include "support/Status.h"

namespace quire {

// Primitive encoders; each appends to `out`.
void WriteBookInteger(std::string& out, std::int32_t value);
void WriteBookFlag(std::string& out, bool value);  // 0 or 1
void WriteBookString(std::string& out, std::string_view text);
// The lines joined and ended by CR LF (an empty list is the empty string).
void WriteBookLineList(std::string& out, const std::vector<std::string>& lines);
// Length and bytes; an absent picture is the length 0.
void WriteBookBitmap(std::string& out, const PictureBytes& picture);
void WriteIconRecord(std::string& out, const PictureBytes& icon);

// Fields the reader skips; books written for this reader leave them empty,
// but tests and the settings file can fill them to check that they are
// skipped whatever they hold.
struct ReservedFields {
  std::string SettingsString;                 // settings record 3
  std::int32_t ToolbarValue = 0;              // settings record 13c
  std::string Block = std::string(33, '\0');  // settings record 14: exactly 33 bytes
  std::vector<std::string> SettingsLines;     // settings record 15
  std::string TailString;                     // tail record 10
  std::int32_t TrailerValue = 0;              // the container trailer's first integer
};

// One file to store. Name, marks and reserved field become its file-table line
// "Name=SearchMark TAB SequenceMark TAB Reserved TAB FileOffset".
struct StoredFile {
  std::string Name;          // e.g. "book/index.htm"; bytes in the books' code page
  std::string Content;       // stored exactly as given
  std::string SearchMark;    // "*" or empty
  std::string SequenceMark;  // "*" or empty
  std::string Reserved;
};

// The settings area, records 1 to 15, from `settings` (its FileTable as given).
std::string SettingsAreaBytes(const BookSettings& settings, const ReservedFields& reserved = {});

// The tail settings block for a block starting at `block_offset` in the file,
// ending with that offset as its last 4 bytes.
std::string TailBlockBytes(const BookSettings& settings, std::int32_t block_offset,
                           const ReservedFields& reserved = {});

// The EBOOK resource: the files' records back to back from offset 0, then the
// settings area (with a file table made from `files`, replacing
// settings.FileTable), then the trailer. Fails for a name or mark that a
// file-table line cannot hold (a name with "=", CR, LF or NUL, or an empty
// name; a mark with TAB, CR, LF or NUL) and for a resource over 2 GB.
Result<std::string> BuildBookResource(const std::vector<StoredFile>& files,
                                      const BookSettings& settings,
                                      const ReservedFields& reserved = {});

// The start of a minimal PE32 image whose one section ".rsrc" holds a
// resource directory with RCDATA "EBOOK" (language neutral) of
// `resource_size` bytes: the image is `head`, then the resource's bytes, then
// `padding` zero bytes. Lets a caller stream a large resource.
struct PeStub {
  std::string head;
  std::size_t padding = 0;
};
Result<PeStub> MakePeStub(std::uint64_t resource_size);

// A complete PE32 image holding `resource` as RCDATA "EBOOK".
Result<std::string> BuildPeExecutable(std::string_view resource);

// Writes the PE checksum of `file` (a whole PE file, overlay included) into
// its optional header.
void SetPeChecksum(std::string& file);

// A whole book executable: BuildPeExecutable of BuildBookResource, the tail
// settings block appended, the checksum set.
Result<std::string> BuildBookExecutable(const std::vector<StoredFile>& files,
                                        const BookSettings& settings,
                                        const ReservedFields& reserved = {});

}  // namespace quire
