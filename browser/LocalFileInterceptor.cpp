/*
 * Blocks each engine request that LocalFileAllowed rejects, reading the allowed folder from the
 * source again for every request.
 */
#include "browser/LocalFileInterceptor.h"

#include <QUrl>

#include "browser/LocalFileRule.h"

namespace quire {

void LocalFileInterceptor::SetAllowedFolder(const QString& folder) {
  SetAllowedFolderSource([folder] { return folder; });
}

void LocalFileInterceptor::SetAllowedFolderSource(std::function<QString()> source) {
  allowed_folder_ = std::move(source);
}

bool LocalFileInterceptor::Allows(const QUrl& url) const {
  // With no source set, the folder is empty, so every "file:" URL is refused and other schemes
  // still pass.
  return LocalFileAllowed(url, allowed_folder_ ? allowed_folder_() : QString());
}

void LocalFileInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (!Allows(info.requestUrl())) info.block(true);
}

}  // namespace quire
