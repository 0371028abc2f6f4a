// What the file-guard fuzz target runs, shared with the test that replays
// its corpus (tests/data/fuzz/file-guard/). Qt Core only. The first byte
// picks the check; the rest is its text:
//   even  a URL from a page: when the guard lets a "file:" URL through, its
//         path, resolved here without Qt, lies strictly inside the folder
//   odd   a movie name: the address the reader gives a movie written under
//         that name names exactly that file, and the guard lets it through
#pragma once

#include <QString>
#include <QUrl>
#include <string>
#include <string_view>
#include <vector>

#include "browser/LocalFileRule.h"
#include "navigation/BookUrls.h"
#include "support/ConfinedFiles.h"
#include "support/Windows1252.h"

namespace quire::fuzz {

// The folder every check confines files to, as the reader makes it.
inline constexpr std::string_view kGuardedFolder = "/tmp/quire-fuzz/Book.a1B2c3/";

// `path` with "." and ".." parts and repeated slashes resolved as the file
// system would (".." at the root stays at the root).
inline std::string ResolvePath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::string resolved;
  for (const std::string_view part : parts) {
    resolved += '/';
    resolved += part;
  }
  return resolved.empty() ? "/" : resolved;
}

inline std::string CheckPageUrl(std::string_view text) {
  const QString folder = QString::fromLatin1(kGuardedFolder.data(), kGuardedFolder.size());
  for (const QUrl& url :
       {QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))),
        QUrl::fromEncoded(QByteArray(text.data(), static_cast<qsizetype>(text.size())))}) {
    if (LocalFileAllowed(url, QString())) {
      if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        return "no folder, but a file was let through";
      }
      continue;
    }
    if (!LocalFileAllowed(url, folder)) continue;
    if (!url.host().isEmpty()) return "a file on another host was let through";
    const std::string path = url.toLocalFile().toStdString();
    const std::string resolved = ResolvePath(path);
    const std::string inside(kGuardedFolder);
    if (!resolved.starts_with(inside) || resolved.size() <= inside.size()) {
      return "let through a file outside the folder: " + path;
    }
    // The folder is guarded the same with or without its final slash.
    if (!LocalFileAllowed(url, folder.chopped(1))) return "the final slash changed the answer";
  }
  return "";
}

inline std::string CheckMovieAddress(std::string_view name) {
  auto parts = ConfinedComponents(name, NameRule::kBookPath);
  if (!parts.ok()) return "";
  std::string path(kGuardedFolder);
  for (const std::string& part : *parts) path += part + "/";
  path.pop_back();
  const std::string address = FileUrlOfPath(path);
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid()) return "address " + address + " is no valid URL";
  if (url.toLocalFile() != QString::fromStdString(Windows1252ToUtf8(path))) {
    return "address " + address + " names another file: " + url.toLocalFile().toStdString();
  }
  const QString folder = QString::fromLatin1(kGuardedFolder.data(), kGuardedFolder.size());
  if (!LocalFileAllowed(url, folder)) return "the guard stopped the movie " + address;
  return "";
}

inline std::string CheckFileGuard(std::string_view input) {
  if (input.empty()) return "";
  const std::string_view text = input.substr(1);
  return static_cast<unsigned char>(input[0]) % 2 == 0 ? CheckPageUrl(text)
                                                       : CheckMovieAddress(text);
}

}  // namespace quire::fuzz
