// Writes a large book executable for the opening benchmark:
//   quire_make_large_book OUT [FILES [TOTAL_BYTES]]
// FILES pages (default 100,000) of repeated HTML sharing TOTAL_BYTES (default
// 1,000,000,000), with a file table naming them all. Streams the file, so the
// generator itself needs little memory. Prints the file table's size.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "container/BookWriter.h"

int main(int argc, char** argv) {
  using namespace quire;
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: quire_make_large_book OUT [FILES [TOTAL_BYTES]]\n";
    return 2;
  }
  // strtoull gives 0 for text that is not a number, and a count of 0 then exits with 2.
  const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
  const std::uint64_t total = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000000000;
  if (count == 0) return 2;
  // The remainder is dropped; the defaults give 1,000,000,000 / 100,000 = 10,000 bytes per page.
  const std::size_t file_size = static_cast<std::size_t>(total / count);

  BookSettings settings;
  settings.WindowWidth = 800;
  settings.WindowHeight = 600;
  settings.Title = "Large book";
  settings.BookId = "0000000000000001";
  std::uint64_t offset = 0;
  std::size_t table_bytes = 0;
  char name[64];
  for (std::size_t i = 0; i < count; ++i) {
    // For example, i = 12345 gives book/section012/page012345.htm.
    std::snprintf(name, sizeof name, "book/section%03zu/page%06zu.htm", i / 1000, i);
    settings.FileTable.push_back(std::string(name) + "=*\t*\t\t" + std::to_string(offset));
    table_bytes += settings.FileTable.back().size() + 2;
    // Each record is a 4-byte length followed by the page, so by default the second page's offset
    // is 10,004.
    offset += 4 + file_size;
  }
  const std::string area = SettingsAreaBytes(settings);
  // Records, then the settings area, then two 4-byte trailer integers.
  const std::uint64_t resource_size = offset + area.size() + 8;
  auto stub = MakePeStub(resource_size);
  if (!stub.ok()) {
    std::cerr << stub.status().message() << "\n";
    return 1;
  }

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << stub->head;
  std::string record;
  WriteBookInteger(record, static_cast<std::int32_t>(file_size));
  const std::string line = "<p>The quick brown fox jumps over the lazy dog.</p>\n";
  while (record.size() < 4 + file_size) record += line;
  record.resize(4 + file_size);
  for (std::size_t i = 0; i < count; ++i)
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  out << area;
  std::string trailer;
  WriteBookInteger(trailer, 0);
  // offset now equals count × (4 + file_size), the record area's length, where the settings area
  // begins.
  WriteBookInteger(trailer, static_cast<std::int32_t>(offset));
  out << trailer << std::string(stub->padding, '\0');
  const auto tail_offset = static_cast<std::int32_t>(out.tellp());
  out << TailBlockBytes(settings, tail_offset);
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  // Builds the tail block again with offset 0 only to take its length.
  std::cout << "files " << count << ", file table " << table_bytes << " bytes, book "
            << (static_cast<std::uint64_t>(tail_offset) + TailBlockBytes(settings, 0).size())
            << " bytes\n";
  return 0;
}
