// Ruffle, the Flash player that runs in the book's pages: its files (the
// player's script, its core scripts and WebAssembly module), found next to
// the program or where it is installed, memory-mapped once and served to
// every page under a reserved path of the page's own scheme and host. The
// path's first segment holds a ":", which no Windows file name can, so no
// book file can shadow it.
//
// One set of files is current for the whole process (like the current
// virtual site): ReaderProfile makes it current, the "eapp" handler serves
// it. Everything here runs on the user-interface thread.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quire {

// The path every page reaches Ruffle's files under ("/quire:ruffle/ruffle.js").
inline constexpr char kRufflePath[] = "/quire:ruffle/";

class RuffleFiles {
 public:
  struct File {
    QByteArray bytes;      // a view of the mapped file (QByteArray::fromRawData)
    QByteArray mime_type;  // by the file's extension
  };

  // Maps the .js and .wasm files of `folder`. Null when the folder has no
  // ruffle.js or a file of it cannot be mapped.
  static std::shared_ptr<const RuffleFiles> Open(const QString& folder);

  // The folder of Ruffle's files for the running program: "ruffle" next to
  // the executable (the build tree), else "../share/quire/ruffle" from it
  // (the installed place). Empty when neither holds ruffle.js.
  static QString FindFolder();

  // The file served for a path below kRufflePath ("ruffle.js"), or null.
  const File* Find(std::string_view name) const;
  // The names of its WebAssembly modules (the player's one module).
  std::vector<std::string> ModuleNames() const;
  const QString& Folder() const { return folder_; }

  RuffleFiles(const RuffleFiles&) = delete;
  RuffleFiles& operator=(const RuffleFiles&) = delete;
  ~RuffleFiles();

 private:
  RuffleFiles() = default;

  QString folder_;
  std::vector<std::unique_ptr<QFile>> mapped_;  // the files the views point into
  std::map<std::string, File, std::less<>> files_;
};

// The files every "eapp" handler serves; null (the start) serves none.
std::shared_ptr<const RuffleFiles> CurrentRuffleFiles();
void SetCurrentRuffleFiles(std::shared_ptr<const RuffleFiles> files);

// When `url_path` (a decoded URL path) lies under kRufflePath: the part
// after it (possibly empty). Otherwise nothing: the path is the book's.
std::optional<std::string_view> RuffleFileName(std::string_view url_path);

}  // namespace quire
