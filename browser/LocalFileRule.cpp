#include "browser/LocalFileRule.h"

#include <QDir>

namespace quire {

bool LocalFileAllowed(const QUrl& url, QString folder) {
  if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return true;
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

}  // namespace quire
