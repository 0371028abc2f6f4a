// The numbers of the Windows executable (PE/COFF) format that both the
// resource reader and the book writer use, from Microsoft's published
// format description. Offsets are in bytes from the start of the structure
// named.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quire::pe {

// DOS header.
inline constexpr std::uint16_t kDosSignature = 0x5A4D;  // "MZ"
inline constexpr std::size_t kDosLfanewOffset = 0x3C;   // where the PE header's offset is stored

// PE signature and COFF file header.
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::size_t kPeSignatureSize = 4;
inline constexpr std::size_t kCoffHeaderSize = 20;
inline constexpr std::size_t kSectionHeaderSize = 40;

// Optional header.
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
inline constexpr std::size_t kChecksumOffset = 64;
inline constexpr std::size_t kRvaCountOffsetPe32 = 92;  // NumberOfRvaAndSizes
inline constexpr std::size_t kRvaCountOffsetPe32Plus = 108;
inline constexpr std::size_t kDataDirectorySize = 8;
inline constexpr std::uint32_t kResourceDirectoryIndex = 2;

// Resource tree: a directory entry's name or target with this bit set
// points to a string or a subdirectory.
inline constexpr std::uint32_t kResourceHighBit = 0x80000000u;

// Resource types.
inline constexpr std::uint16_t kResourceTypeIcon = 3;        // RT_ICON
inline constexpr std::uint16_t kResourceTypeRcData = 10;     // RT_RCDATA
inline constexpr std::uint16_t kResourceTypeGroupIcon = 14;  // RT_GROUP_ICON

}  // namespace quire::pe
