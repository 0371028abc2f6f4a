/*
 * Builds the reader's in-memory web engine profile and keeps a lazily made dialog profile in step
 * with it. The constructor configures the engine profile and installs the ebook scheme handler,
 * the file guard, the document hooks and the page compatibility script. When Ruffle's files open,
 * it also installs the movie player. Each setter stores its value, applies it here, then forwards
 * it to the dialog profile if one exists. DialogProfile makes that profile on first use and
 * replays the stored values into it.
 */
#include "browser/ReaderProfile.h"

#include <QWebEngineSettings>
#include <cstdio>
#include <utility>

#include "browser/MoviePlayer.h"
#include "browser/PageCompatibility.h"

namespace quire {

ReaderProfile::ReaderProfile(QObject* parent, const QString& ruffle_folder)
    : QObject(parent),
      profile_(new QWebEngineProfile(this)),
      ebook_handler_(new EbookSchemeHandler(this)),
      file_guard_(new LocalFileInterceptor(this)),
      ruffle_folder_(ruffle_folder) {
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->installUrlSchemeHandler(kEbookScheme, ebook_handler_);
  profile_->setUrlRequestInterceptor(file_guard_);
  QWebEngineSettings* settings = profile_->settings();
  settings->setDefaultTextEncoding(QStringLiteral("windows-1252"));
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  // A page's own copy (window.clipboardData.setData, execCommand("copy"))
  // goes through the document hooks' copy rule like any other; reading the
  // clipboard stays refused (JavascriptCanPaste is off).
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  // Installs the document hooks with a default policy, so every page has them before any caller
  // sets its own.
  SetDocumentPolicy(DocumentPolicy{});
  InstallPageCompatibility(*profile_);
  if (std::shared_ptr<const RuffleFiles> ruffle = RuffleFiles::Open(ruffle_folder)) {
    // The module names are read before the pointer is moved into the process-wide slot, because
    // `ruffle` is empty after the move.
    const std::vector<std::string> modules = ruffle->ModuleNames();
    SetCurrentRuffleFiles(std::move(ruffle));
    InstallMoviePlayer(*profile_, FetchShimForThisEngine(), modules);
    plays_movies_ = true;
  } else {
    // This flag is static, so it is shared by every instance; a dialog profile built from the same
    // missing folder prints nothing more.
    static bool said = false;
    if (!std::exchange(said, true)) {
      std::fputs(
          "quire: Ruffle's files were not found next to the program or in "
          "share/quire/ruffle, so Flash movies cannot play\n",
          stderr);
    }
  }
}

ReaderProfile::~ReaderProfile() {
  // Detaches the interceptor and scheme handlers, which are children of this, from the profile
  // before the children are deleted.
  profile_->setUrlRequestInterceptor(nullptr);
  profile_->removeAllUrlSchemeHandlers();
}

void ReaderProfile::SetDocumentPolicy(const DocumentPolicy& policy) {
  policy_ = policy;
  InstallDocumentHooks(*profile_, policy);
  if (dialog_profile_ != nullptr) dialog_profile_->SetDocumentPolicy(policy);
}

void ReaderProfile::SetAllowedFolder(const QString& folder) {
  allowed_folder_ = folder;
  file_guard_->SetAllowedFolder(folder);
  if (dialog_profile_ != nullptr) dialog_profile_->SetAllowedFolder(folder);
}

void ReaderProfile::SetAllowedFolderSource(std::function<QString()> source) {
  allowed_folder_source_ = source;
  file_guard_->SetAllowedFolderSource(source);
  if (dialog_profile_ != nullptr) dialog_profile_->SetAllowedFolderSource(std::move(source));
}

ReaderProfile& ReaderProfile::DialogProfile() {
  if (dialog_profile_ == nullptr) {
    dialog_profile_ = new ReaderProfile(this, ruffle_folder_);
    dialog_profile_->SetDocumentPolicy(policy_);
    // A folder source, when one is set, is passed on instead of the fixed folder.
    if (allowed_folder_source_) {
      dialog_profile_->SetAllowedFolderSource(allowed_folder_source_);
    } else {
      dialog_profile_->SetAllowedFolder(allowed_folder_);
    }
  }
  return *dialog_profile_;
}

}  // namespace quire
