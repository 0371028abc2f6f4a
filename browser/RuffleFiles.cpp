/*
 * Memory-maps Ruffle's script and WebAssembly files and keeps one loaded set current for the whole
 * process. Open builds a RuffleFiles whose entries are QByteArray views into the QFile mappings
 * held in mapped_, so the bytes are valid for as long as the object lives. The shared pointer
 * behind Current() keeps the set alive while handlers serve from it. RuffleFileName strips
 * kRufflePath from a URL path, and Find looks up the rest of the path.
 */
#include "browser/RuffleFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quire {
namespace {

// A function-local static, made on the first call, holds the current set.
std::shared_ptr<const RuffleFiles>& Current() {
  static std::shared_ptr<const RuffleFiles> current;
  return current;
}

QByteArray MimeTypeFor(const QString& name) {
  // The engine compiles WebAssembly while it downloads only when the type
  // says so; Ruffle falls back to a slower path otherwise.
  if (name.endsWith(QLatin1String(".wasm"))) return QByteArrayLiteral("application/wasm");
  return QByteArrayLiteral("text/javascript");
}

}  // namespace

RuffleFiles::~RuffleFiles() = default;

std::shared_ptr<const RuffleFiles> RuffleFiles::Open(const QString& folder) {
  const QDir dir(folder);
  // An empty folder is refused before QDir would take it as the working directory.
  if (folder.isEmpty() || !dir.exists(QStringLiteral("ruffle.js"))) return nullptr;
  std::shared_ptr<RuffleFiles> files(new RuffleFiles);
  files->folder_ = dir.absolutePath();
  const QStringList names =
      dir.entryList({QStringLiteral("*.js"), QStringLiteral("*.wasm")}, QDir::Files);
  for (const QString& name : names) {
    auto file = std::make_unique<QFile>(dir.filePath(name));
    // One unreadable file fails the whole set; the partly built object is freed when `files` goes
    // out of scope.
    if (!file->open(QIODevice::ReadOnly)) return nullptr;
    const qint64 size = file->size();
    // An empty file cannot be mapped, so it gets a null view of size zero instead of failing.
    uchar* data = size > 0 ? file->map(0, size) : nullptr;
    if (size > 0 && data == nullptr) return nullptr;
    File served;
    served.bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), size);
    served.mime_type = MimeTypeFor(name);
    files->files_.emplace(name.toStdString(), std::move(served));
    files->mapped_.push_back(std::move(file));
  }
  return files;
}

QString RuffleFiles::FindFolder() {
  const QString program = QCoreApplication::applicationDirPath();
  for (const QString& candidate :
       {program + QStringLiteral("/ruffle"), program + QStringLiteral("/../share/quire/ruffle")}) {
    if (QFileInfo::exists(candidate + QStringLiteral("/ruffle.js"))) {
      return QDir::cleanPath(candidate);
    }
  }
  return {};
}

const RuffleFiles::File* RuffleFiles::Find(std::string_view name) const {
  const auto found = files_.find(name);
  return found == files_.end() ? nullptr : &found->second;
}

std::vector<std::string> RuffleFiles::ModuleNames() const {
  std::vector<std::string> names;
  for (const auto& [name, file] : files_) {
    if (file.mime_type == "application/wasm") names.push_back(name);
  }
  return names;
}

std::shared_ptr<const RuffleFiles> CurrentRuffleFiles() {
  return Current();
}

void SetCurrentRuffleFiles(std::shared_ptr<const RuffleFiles> files) {
  Current() = std::move(files);
}

std::optional<std::string_view> RuffleFileName(std::string_view url_path) {
  const std::string_view prefix(kRufflePath);
  if (url_path.substr(0, prefix.size()) != prefix) return std::nullopt;
  return url_path.substr(prefix.size());
}

}  // namespace quire
