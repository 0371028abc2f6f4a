// ReaderWindow: the reader's main window. It draws what the reader core decides:
// it opens the book through ReaderCore, builds the window from the book's
// settings (size, border, status bar, intro, toolbar, title, header
// picture, About texts), shows the pages in its BookView and carries
// out the commands the core hands back to it (ReaderHost). The reader's
// logic stays in the core.
#pragma once

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QStatusBar>
#include <QToolButton>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "app/FindBar.h"
#include "app/ReaderLayout.h"
#include "app/SearchWindow.h"
#include "app/SplashWindow.h"
#include "app/ToolbarPanel.h"
#include "browser/BookView.h"
#include "browser/ReaderProfile.h"
#include "reader/ReaderCore.h"
#include "reader/ReaderNavigation.h"
#include "support/ThemeMarker.h"

namespace quire {

// Whether the desktop can show a message box to someone: not on the
// offscreen or minimal platforms, where a modal box would wait for ever.
bool PlatformShowsMessageBoxes();

// How the window meets its user. kHeadless (screenshots, PDF printing,
// tests) shows no intro and no message box; errors go to standard error.
enum class Presentation { kInteractive, kHeadless };

class ReaderWindow : public QMainWindow, public ReaderHost {
  Q_OBJECT
 public:
  struct Options {
    Presentation presentation = Presentation::kInteractive;
    // The executable's path, for the default title.
    std::string executable_path;
    // Where the book's temporary folder is made; empty for the system's.
    std::string temp_root;
  };

  // `profile` must outlive the window.
  ReaderWindow(ReaderProfile& profile, Options options);
  // Closing: the zoom given back, the temporary folder removed.
  ~ReaderWindow() override;

  // Start-up: opens the book at `book_path`, goes to the home page, or to
  // `first_page` (a file-table name) when one is given, and builds the
  // window from the book's settings (a book's start message first, before
  // its page is asked for). Throws QuireError with the user-facing message
  // on failure; the window must then not be shown.
  void OpenBook(const std::string& book_path, const std::string& first_page = {});
  // The same with the book opened elsewhere: `open_book` returns the opened
  // core (or the error) when OpenBook asks for it. The program opens the
  // book on a worker thread while the web engine starts up.
  using BookOpener = std::function<Result<std::unique_ptr<ReaderCore>>()>;
  void OpenBook(const BookOpener& open_book, const std::string& first_page = {});
  // True when start-up or a command asked the program to end.
  bool TerminationRequested() const { return termination_requested_; }

  // A second reader window of the same book, for a book page asked for in
  // a new window: the book's window, toolbar, keys and rules, the core
  // shared with this window, a navigation of its own, no intro. It closes
  // alone; the program ends with the main window, which closes it. Every
  // second window belongs to the main window, whichever window asked. It
  // takes the main window's seams (OnOpenExternal, OnPrintDialog,
  // OnTerminate) as they are now. Returns null before a book is open.
  ReaderWindow* OpenReaderWindow();
  // The main window's second windows, still open.
  QList<ReaderWindow*> ReaderWindows() const;
  // The window this one was opened from; null for the main window.
  ReaderWindow* Opener() const { return opener_; }

  // --- ReaderHost -----------------------------------------------------
  void NavigateTo(const std::string& url, WindowTarget target) override;
  void HistoryBack() override;
  void HistoryForward() override;
  void Refresh() override;
  void StopLoading() override;
  void Print() override;
  void CloseMainWindow() override;

  // --- Commands and menus ---------------------------------------------
  // The click of a toolbar button (by its tag).
  void ToolbarButton(QToolButton* sender);
  // Sets one of the five text-size levels (0..4); others are ignored. The
  // font-size menu's check mark follows.
  void SetFontSize(int level);
  int FontSizeLevel() const { return font_size_level_; }
  // The standard keys' commands, whatever the book's toolbar shows.
  void StepFontSize(int step);
  void ShowSearchWindow();
  void ToggleFullScreen();
  void ShowFontSizeMenu(const QPoint& at);
  void ShowBookmarkMenu(const QPoint& at);
  void FillBookmarkMenuOnShow();
  // Fills the toolbar's overflow menu with the buttons that do not fit, as
  // they are now (enabled or not); the font-size and bookmark buttons become
  // submenus (the font-size menu's items, with its check mark). Runs each
  // time the menu is about to show.
  void FillOverflowMenu();
  void ShowBookmark(int index);
  void HeaderPictureClicked();
  // Prints the displayed page to a PDF file the way the print command
  // would (blank for a book without a print button); `done` gets the result.
  void PrintToPdf(const QString& path, std::function<void(bool ok)> done);

  // "Save as EPUB..." (Ctrl+Shift+S, the page's context menu, the
  // toolbar's \u00bb menu): asks for a file name, proposing
  // SuggestedEpubPath, remembers the folder chosen for the next time, and
  // saves the book there as an EPUB 3 file (export/EpubExport.h), with a
  // progress bar that can cancel. SaveAsEpub does the saving without asking:
  // it first checks that the file can be written (its folder exists and
  // takes a new file), and only then does the work; it returns true when
  // the file was written, and shows the error otherwise (none when
  // cancelled). The export runs on a worker thread with the book opened
  // again from its file; this thread runs its event loop meanwhile, so the
  // window keeps answering. Closing the window meanwhile cancels the export.
  // When it is done, the status bar (shown for the while, also for a book
  // that hides it) says where the file is, with an "Open folder" button
  // that hands the folder to OnOpenExternal, until it is closed or the next
  // export starts.
  void SaveAsEpubWithDialogue();
  bool SaveAsEpub(const QString& path);
  QAction* SaveAsEpubAction() const { return save_as_epub_action_; }
  // The book's file name with ".epub" instead of ".exe", in the folder an
  // EPUB was last saved to (remembered in Quire's state folder, beside
  // BookMemory's file), else the desktop's documents folder, else home.
  QString SuggestedEpubPath() const;
  // The notice of the last export, in the status bar; null when none.
  QWidget* SavedNotice() const { return saved_notice_; }
  // The actions of the standard keys (Alt+Left, F5, Ctrl+P, ...), children
  // of the window with window-wide shortcuts.
  const std::vector<QAction*>& StandardKeyActions() const { return standard_key_actions_; }

  // The box that shows the book's start message, as plain text.
  std::unique_ptr<QMessageBox> StartMessageBox(const BookSettings& settings) const;

  // Shows an error of a handler; the reader goes on.
  void ShowHandlerError(const std::string& message);

  // Opens a web or mail address (http, https, mailto) with the desktop's
  // browser or mail program: links in the pages and their frames, pages'
  // new windows, bookmarks, the header picture's link, the commands'
  // navigations and About's links go there instead of into a bare engine
  // window; so does the folder of a saved EPUB (a file address). The
  // interactive window uses QDesktopServices; the headless one opens
  // nothing. Tests put their own here.
  std::function<void(const QUrl& address)> OnOpenExternal;

  // Replaces what "terminate the application" does (tests).
  std::function<void()> OnTerminate;
  // The print dialogue: shows the platform's dialogue for `printer` and
  // returns true when the user chose to print (the printer then holds the
  // user's choices). The interactive window asks with QPrintDialog; the
  // headless one has none and so prints nothing. Tests put their own here.
  std::function<bool(QPrinter& printer)> OnPrintDialog;
  // A printout accepted in the print dialogue goes to a PDF file through
  // the engine's PDF output (vector pages with their text) when the user
  // chose a PDF file, and through the engine's print path otherwise. A
  // progress box shows while the pages are prepared; PrintoutFinished
  // reports the end.
  QProgressDialog* PrintProgress() const { return print_progress_; }

  // Parts, for tests and the headless modes.
  ReaderCore* Core() const { return core_.get(); }
  ReaderNavigation* Navigation() const { return navigation_.get(); }
  BookView* View() const { return browser_; }
  ToolbarPanel* Toolbar() const { return toolbar_; }
  // The status bar, made on first use: shown or hidden as the open book
  // says (shown before a book is applied). A book that hides it gets one only
  // when something is written to it.
  QStatusBar* StatusBar();
  // The splash, About and search windows are made when first asked for
  // (About filled from the open book).
  SplashWindow* Splash();
  AboutWindow* About();
  SearchWindow* Search();
  // Made, under the page, when first asked for.
  FindBar* PageFindBar();
  // Escape goes to the most recently added handler that takes it (returns
  // true), then closes the find bar, then stops loading. A bar above the
  // page that Escape dismisses adds one for as long as it shows.
  void AddEscapeHandler(std::function<bool()> handler) {
    escape_handlers_.push_back(std::move(handler));
  }
  QMenu* FontSizeMenu() const { return font_size_menu_; }
  QMenu* BookmarkMenu() const { return bookmark_menu_; }
  const std::vector<QToolButton*>& ToolbarButtons() const { return buttons_; }
  bool HasPrintButton() const { return has_print_button_; }
  bool ToolbarAtBottom() const { return toolbar_at_bottom_; }
  std::optional<double> SavedZoom() const { return saved_zoom_; }
  const std::string& HeaderLink() const { return header_link_; }

 signals:
  // A printout started from the print dialogue ended; `ok` is false when
  // the engine could not print it.
  void PrintoutFinished(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Keys the page left unhandled come here through the view's parent, and
  // keys pressed elsewhere in the window: the standard keys run their
  // command; Backspace and Shift+Backspace pressed outside the page go back
  // and forward in the history (on the page, eventFilter sees to them).
  void keyPressEvent(QKeyEvent* event) override;
  // Standard keys pressed on the page go to the page first, so that its
  // scripts may keep them (preventDefault); Backspace goes to the page and
  // walks the history when the page's focus is not in a field; Ctrl+wheel
  // over the page steps through the five levels instead of the engine's own
  // zoom.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Intro { kShow, kSkip };
  // Connects the open book to the page and the rules, then builds the
  // window from its settings.
  void ApplyBook(Intro intro);
  // What the first navigation needs: the book's site, navigation and page
  // rules.
  void ConnectBook();
  // The rest: size, intro, toolbar, title, header picture (About is filled
  // when it is made).
  void DressWindow(Intro intro);
  void ShowIntro(const BookSettings& settings);
  void BuildToolbar(const BookSettings& settings);
  void ApplyHeaderPicture(const BookSettings& settings);
  void FillAbout(const BookSettings& settings);
  void PageLoaded();
  bool BeforeNavigate(const std::string& url);
  // Runs a handler; an error it raises is shown and the reader goes on.
  void Guarded(const std::function<void()>& handler);
  void RequestTermination();
  void PrintWithDialogue();
  void PrintoutEnded(bool ok);
  void AddStandardKeys();
  // Back and Next are enabled only where their command would go somewhere:
  // the page sequence's neighbour for a book that walks its sequence, the
  // engine's history otherwise.
  void UpdateBackAndNext();
  void WatchPageInput();
  // F6 (step 1) and Shift+F6 (step -1): the focus to the next or previous
  // region of the window: the toolbar, the page, the find bar, the
  // export's notice, those that show.
  void MoveFocusToRegion(int step);
  // Backspace or Shift+Backspace, which walk the history outside fields.
  static bool IsHistoryBackspace(const QKeyEvent& event);
  // Backspace pressed on the page: goes back (forward) unless the page's
  // focused element, in whichever frame, takes text.
  void BackspaceOnPage(bool forward);
  // The standard key action `event` presses, or null.
  QAction* StandardKeyFor(const QKeyEvent& event) const;
  void FillBookmarkMenu(QMenu* menu);
  // The export's notice in the status bar.
  void ShowSavedNotice(const QString& path);
  // Why `path` cannot take the EPUB file, as the message to show; nothing
  // when it can.
  static std::optional<std::string> EpubTargetProblem(const QString& path);
  // The folder an EPUB was last saved to, and the file that remembers it
  // (empty when Quire's state folder is unknown).
  static QString RememberedEpubFolder();
  static void RememberEpubFolder(const QString& folder);
  static QString EpubFolderFile();
  // Where the menu of a toolbar button opens: under it, or at its top edge
  // for a toolbar at the bottom.
  QPoint MenuAnchor(const QWidget* button) const;

  ReaderProfile& profile_;
  Options options_;
  // The window's one theme marker (its controls take the desktop's style).
  ThemeOwner theme_owner_{ThemeOwner::Kind::kForm};
  ThemeMarker theme_marker_{theme_owner_};
  // Shared with the second windows; the main window's is the last to go.
  std::shared_ptr<ReaderCore> core_;
  std::unique_ptr<ReaderNavigation> navigation_;
  QPointer<ReaderWindow> opener_;
  QList<QPointer<ReaderWindow>> reader_windows_;  // top-level, deleted on close
  std::unique_ptr<SplashWindow> splash_;
  std::unique_ptr<AboutWindow> about_;
  SearchWindow* search_ = nullptr;    // child of this; a tool window
  BookView* browser_ = nullptr;       // child of this
  FindBar* find_bar_ = nullptr;       // child of this, under the page
  QStatusBar* status_bar_ = nullptr;  // child of this, once made
  bool status_bar_shown_ = true;
  std::vector<std::function<bool()>> escape_handlers_;
  QAction* save_as_epub_action_ = nullptr;      // child of this
  QPointer<QWidget> saved_notice_;              // in the status bar
  std::vector<QAction*> standard_key_actions_;  // children of this
  int font_size_level_ = 2;
  QPointer<QWidget> page_watched_;  // the page's render widget, once seen
  bool exporting_ = false;
  // While an export runs: set to cancel it (its Cancel, or the window closing).
  std::shared_ptr<std::atomic<bool>> export_cancelled_;
  ToolbarPanel* toolbar_ = nullptr;    // child of this
  QMenu* font_size_menu_ = nullptr;    // child of this
  QMenu* bookmark_menu_ = nullptr;     // child of this
  std::vector<QToolButton*> buttons_;  // children of toolbar_
  std::unique_ptr<QPrinter> printer_;
  QProgressDialog* print_progress_ = nullptr;  // child of this, while printing
  bool has_print_button_ = false;
  bool toolbar_at_bottom_ = false;
  std::optional<double> saved_zoom_;
  std::string header_link_;
  bool termination_requested_ = false;
};

}  // namespace quire
