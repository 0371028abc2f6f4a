// The browser profile every reader window shares: in memory only (no cache,
// cookies or history on disk), the books' code page as the default text
// encoding, the "ebook" scheme's failing handler, the local-file guard,
// the document hooks, the old browser interfaces of the book's pages
// (PageCompatibility.h) and, when Ruffle's files are there, the Flash player
// (see MoviePlayer.h). Scripts may write the clipboard, through the hooks'
// copy rule.
#pragma once

#include <QObject>
#include <QWebEngineProfile>

#include "browser/BrowserSchemes.h"
#include "browser/DocumentHooks.h"
#include "browser/LocalFileInterceptor.h"
#include "browser/RuffleFiles.h"

namespace quire {

class ReaderProfile : public QObject {
  Q_OBJECT
 public:
  // Ruffle's files come from `ruffle_folder` and become the process's
  // current ones. When the folder does not hold them, pages get no player
  // and standard error says, once per process, that movies cannot play.
  explicit ReaderProfile(QObject* parent = nullptr,
                         const QString& ruffle_folder = RuffleFiles::FindFolder());
  ~ReaderProfile() override;

  QWebEngineProfile* Profile() const { return profile_; }
  LocalFileInterceptor& FileGuard() { return *file_guard_; }

  // The folder pages may load files from (the book's temporary folder).
  void SetAllowedFolder(const QString& folder) { file_guard_->SetAllowedFolder(folder); }
  void SetAllowedFolderSource(std::function<QString()> source) {
    file_guard_->SetAllowedFolderSource(std::move(source));
  }
  void SetDocumentPolicy(const DocumentPolicy& policy);

  // Whether the pages get the Flash player.
  bool PlaysMovies() const { return plays_movies_; }

 private:
  QWebEngineProfile* profile_;         // child of this
  EbookSchemeHandler* ebook_handler_;  // child of this
  LocalFileInterceptor* file_guard_;   // child of this
  bool plays_movies_ = false;
};

}  // namespace quire
