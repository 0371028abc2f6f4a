// Keeps pages away from the local disk: every "file:" request is blocked
// unless it names a file inside the book's temporary folder, where the
// reader writes the movies that must exist as real files.
#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>
#include <functional>

namespace quire {

class LocalFileInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  // The one folder whose files pages may load; empty allows none.
  void SetAllowedFolder(const QString& folder);
  // The same, asked anew for every request: the book's temporary folder is
  // made only when the first movie is written.
  void SetAllowedFolderSource(std::function<QString()> source);

  // True when a request for `url` may go ahead.
  bool Allows(const QUrl& url) const;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  std::function<QString()> allowed_folder_;
};

}  // namespace quire
