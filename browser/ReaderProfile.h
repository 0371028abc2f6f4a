// The browser profile every reader window shares: in memory only (no cache,
// cookies or history on disk), the books' code page as the default text
// encoding, the "ebook" scheme's failing handler, the local-file guard and
// the document hooks.
#pragma once

#include <QObject>
#include <QWebEngineProfile>

#include "browser/BrowserSchemes.h"
#include "browser/DocumentHooks.h"
#include "browser/LocalFileInterceptor.h"

namespace quire {

class ReaderProfile : public QObject {
  Q_OBJECT
 public:
  explicit ReaderProfile(QObject* parent = nullptr);
  ~ReaderProfile() override;

  QWebEngineProfile* Profile() const { return profile_; }
  LocalFileInterceptor& FileGuard() { return *file_guard_; }

  // The folder pages may load files from (the book's temporary folder).
  void SetAllowedFolder(const QString& folder) { file_guard_->SetAllowedFolder(folder); }
  void SetAllowedFolderSource(std::function<QString()> source) {
    file_guard_->SetAllowedFolderSource(std::move(source));
  }
  void SetDocumentPolicy(const DocumentPolicy& policy);

 private:
  QWebEngineProfile* profile_;         // child of this
  EbookSchemeHandler* ebook_handler_;  // child of this
  LocalFileInterceptor* file_guard_;   // child of this
};

}  // namespace quire
