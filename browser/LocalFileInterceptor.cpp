#include "browser/LocalFileInterceptor.h"

#include <QDir>
#include <QUrl>

namespace quire {

void LocalFileInterceptor::SetAllowedFolder(const QString& folder) {
  SetAllowedFolderSource([folder] { return folder; });
}

void LocalFileInterceptor::SetAllowedFolderSource(std::function<QString()> source) {
  allowed_folder_ = std::move(source);
}

bool LocalFileInterceptor::Allows(const QUrl& url) const {
  if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return true;
  QString folder = allowed_folder_ ? allowed_folder_() : QString();
  if (folder.isEmpty()) return false;
  folder = QDir::cleanPath(folder);
  if (!folder.endsWith(u'/')) folder += u'/';
  // A file URL with a host names a network share; never one of ours.
  if (!url.host().isEmpty()) return false;
  // The engine resolves "." and ".." before it asks, but a decoded "%2E%2E"
  // must not walk out of the folder either, so the decoded path is cleaned.
  const QString path = QDir::cleanPath(url.toLocalFile());
  return path.startsWith(folder) && path.size() > folder.size();
}

void LocalFileInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (!Allows(info.requestUrl())) info.block(true);
}

}  // namespace quire
