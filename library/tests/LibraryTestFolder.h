// A scratch folder for the library's tests, with small books built in
// memory (container/BookWriter.h) written into it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "container/BookWriter.h"

namespace quire::testing {

class LibraryTestFolder {
 public:
  LibraryTestFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quire-library-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
  }
  ~LibraryTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  LibraryTestFolder(const LibraryTestFolder&) = delete;
  LibraryTestFolder& operator=(const LibraryTestFolder&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Writes `bytes` to NAME (its folders made) and returns its path.
  std::string Put(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // A book of one page with `settings`, as bytes.
  static std::string BookBytes(const BookSettings& settings) {
    auto bytes = BuildBookExecutable(
        {{"book/index.htm", "<title>Start</title>" + std::string(4000, 'x'), "*", "*", ""}},
        settings);
    if (!bytes.ok()) throw std::runtime_error(bytes.status().message());
    return *bytes;
  }

  // Writes a book titled `title` (bytes in the books' code page) to NAME.
  std::string Book(const std::string& name, const std::string& title = "A book") const {
    BookSettings settings;
    settings.BookId = "ID-" + name;
    settings.Title = title;
    return Put(name, BookBytes(settings));
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace quire::testing
