// Locates a resource in the bytes of a Windows executable (PE32 or PE32+)
// through the file's own resource directory, without loading the file as a
// module: RVAs become file offsets through the section table. Every offset,
// count and size read from the file is checked against the file's bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "container/PeFormat.h"
#include "support/Status.h"

namespace quire {

using pe::kResourceTypeGroupIcon;
using pe::kResourceTypeIcon;
using pe::kResourceTypeRcData;
inline constexpr std::string_view kEbookResourceName = "EBOOK";

struct PeResource {
  std::string_view bytes;         // the resource's data, a view into the file's bytes
  std::uint64_t file_offset = 0;  // where those bytes start in the file
};

// The data of the resource of type `type_id` whose name equals `name`
// (ASCII letters compared case-insensitively, as Windows looks names up), in
// the first language stored for it. Fails with "Resource <name> not found"
// (IsNotFound) when the file is a valid executable without such a resource,
// with "Not a Windows executable: ..." (IsNotAnExecutable) for a file without
// the MZ or PE signature, and with "Book is damaged: ..." (IsCorruption)
// naming the PE structure and offset for anything that points outside the
// file.
Result<PeResource> FindPeResource(std::string_view file, std::uint16_t type_id,
                                  std::string_view name);

// The same for the resource numbered `id` ("Resource #<id> not found").
Result<PeResource> FindPeResourceById(std::string_view file, std::uint16_t type_id,
                                      std::uint16_t id);

// The same for the first resource of the type in the directory's stored
// order (named ones first, then numbered ones, as Windows sorts them): the
// one Windows shows for the file ("Resource of type <type_id> not found").
Result<PeResource> FindFirstPeResource(std::string_view file, std::uint16_t type_id);

// FindPeResource for the RCDATA resource "EBOOK"; an executable without it
// fails as not a book (IsNotABook), with the message "Resource EBOOK not
// found".
Result<PeResource> FindEbookResource(std::string_view file);

}  // namespace quire
