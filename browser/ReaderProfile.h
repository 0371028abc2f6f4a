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
  void SetAllowedFolder(const QString& folder);
  void SetAllowedFolderSource(std::function<QString()> source);
  void SetDocumentPolicy(const DocumentPolicy& policy);

  // A second profile like this one (its document policy and allowed folder
  // follow this one's), for the pages of modal dialogs: the engine never
  // shares a page process between profiles, so a dialog's page runs while
  // the page that opened it waits. Made on first use; a child of this.
  ReaderProfile& DialogProfile();

  // Whether the pages get the Flash player.
  bool PlaysMovies() const { return plays_movies_; }

 private:
  QWebEngineProfile* profile_;         // child of this
  EbookSchemeHandler* ebook_handler_;  // child of this
  LocalFileInterceptor* file_guard_;   // child of this
  bool plays_movies_ = false;
  QString ruffle_folder_;
  DocumentPolicy policy_;
  QString allowed_folder_;
  std::function<QString()> allowed_folder_source_;
  ReaderProfile* dialog_profile_ = nullptr;  // child of this, made on first use
};

}  // namespace quire
