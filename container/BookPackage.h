// The packer's input: a settings file (format in docs/BOOK-SETTINGS.md) and a
// folder of files, turned into a book executable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/BookSettings.h"
#include "container/BookWriter.h"
#include "support/Status.h"

namespace quire {

// What a settings file says, before the folder's files are read.
struct BookPackage {
  BookSettings Settings;  // FileTable unused: it is made from the files
  ReservedFields Reserved;

  // A file the settings name with File=, in the order given, with marks that
  // override the defaults.
  struct ListedFile {
    std::string Name;  // path under the folder, "/"-separated, UTF-8
    std::optional<std::string> SearchMark;
    std::optional<std::string> SequenceMark;
    std::optional<std::string> Reserved;
  };
  std::vector<ListedFile> ListedFiles;
  std::string DefaultSearchMark;
  std::string DefaultSequenceMark;
};

// Reads a picture file named in the settings (a path relative to the
// settings file) and returns its bytes.
using PictureLoader = std::function<Result<std::string>(const std::string& relative_path)>;

// Parses the settings file `text`; `source_name` prefixes error messages
// ("book.settings:12: ...").
Result<BookPackage> ParseBookSettingsFile(std::string_view text, const std::string& source_name,
                                          const PictureLoader& load_picture);

// The files under `folder` (regular files, recursively; symbolic links to
// folders are not followed) in the package's order: the listed ones first, as
// listed, then the rest sorted by name. Names are "/"-separated paths relative
// to `folder`, converted to Windows-1252. Fails for a listed file that does
// not exist and for a name the code page cannot hold.
Result<std::vector<StoredFile>> CollectBookFiles(const std::string& folder,
                                                 const BookPackage& package);

// The whole packer: the settings file at `settings_path` (pictures relative to
// it) and the files under `folder` become the bytes of a book executable.
Result<std::string> PackBook(const std::string& settings_path, const std::string& folder);

}  // namespace quire
