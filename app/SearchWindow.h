// SearchWindow: the search window. It lists the book's text files whose text holds
// a phrase (SearchBook does the work) and opens the chosen one in the main
// window. Made once, hidden, with the main window; the search command shows
// it, "Close", Escape and the close box hide it, and its phrase and list stay
// as they were while it is hidden. A tool window of the main window (above
// it, never above the reader's message boxes and About), not modal: the
// main window stays usable during a run. It opens wide enough for a typical
// page title, can be resized and keeps its size while the program runs;
// its own progress line shows how far a run is and how many pages it found,
// whether or not the main window shows a status bar.
#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWebEngineView;

namespace quire {

class ReaderCore;

class SearchWindow : public QDialog {
  Q_OBJECT
 public:
  // What the window asks of the main window. Every member may be empty.
  struct Host {
    // The open book; null before one is open (a search then does nothing).
    std::function<ReaderCore*()> Core;
    // Makes the main window's browser go to `url` in the same window.
    std::function<void(const std::string& url)> NavigateTo;
    // Shows an error the way every handler's error is shown.
    std::function<void(const std::string& message)> ShowHandlerError;
    // Shows a run's progress in the main window's status bar.
    std::function<void(const QString& text)> ShowProgress;
    // True once the program is ending: a run stops at its next look at the
    // interface.
    std::function<bool()> ShuttingDown;
    // A clock in milliseconds for the run's time budget; a steady clock
    // when empty.
    std::function<std::int64_t()> Milliseconds;
    // The main window's browser, for highlighting the phrase in an opened
    // hit; may be null. Must outlive the window or be its ancestor's child.
    QPointer<QWebEngineView> Browser;
  };

  explicit SearchWindow(Host host, QWidget* parent = nullptr);
  ~SearchWindow() override;

  // "Search": a search run. Disables "Search", makes the phrase field
  // read-only (a run started from the field or "Search" leaves the focus in
  // the field, its phrase selected, so that the next one is typed there),
  // clears the list, and lists each hit as it is found. Between two text files,
  // once kPumpIntervalMs have passed since it last did, it shows its
  // progress and processes pending events (the list, "Stop", "Close" and
  // the main window answer then); a run's cost is thus the search engine's
  // own, not one redraw per file. Ends when every file is done, "Stop" was
  // pressed, the program is ending, or producing a file failed (the error
  // then goes to ShowHandlerError and the hits stay listed).
  void StartSearch();
  static constexpr std::int64_t kPumpIntervalMs = 30;
  // "Stop": the running search ends at its next look at the interface.
  void StopSearch() { stop_requested_ = true; }
  // "Go" and a double click: opens the selected hit; nothing without one.
  void GoToSelectedPage();
  void ResultActivated() { GoToSelectedPage(); }
  // "Close", Escape, the close box: hides the window; a run goes on.
  void CloseWindow() { hide(); }
  // The phrase field or the list got the focus: Enter then starts a search
  // or opens the selected hit.
  void PhraseFieldFocused();
  void ResultListFocused();

  bool Running() const { return running_; }
  bool StopRequested() const { return stop_requested_; }

  // The window's widgets, children of this.
  QLineEdit* PhraseEdit() const { return phrase_edit_; }
  QPushButton* SearchButton() const { return search_button_; }
  QListWidget* ResultList() const { return result_list_; }
  // The run's progress and hit count.
  QLabel* ProgressLabel() const { return progress_label_; }
  QPushButton* StopButton() const { return stop_button_; }
  QPushButton* GoButton() const { return go_button_; }
  QPushButton* CloseButton() const { return close_button_; }

 protected:
  void reject() override { CloseWindow(); }
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A click while a modal box of the reader is open (About, a message box)
  // may make the desktop raise this window over that box; the box is then
  // raised again, so that its buttons stay in sight.
  void changeEvent(QEvent* event) override;
  // Escape is this window's ("Close"), not the main window's Stop key,
  // which the main window's shortcuts would otherwise take while this tool
  // window is active.
  bool event(QEvent* event) override;

 private:
  void HighlightAfterLoad(const std::string& url, const QString& phrase);

  Host host_;
  QLineEdit* phrase_edit_;
  QPushButton* search_button_;
  QListWidget* result_list_;
  QLabel* progress_label_;
  QPushButton* stop_button_;
  QPushButton* go_button_;
  QPushButton* close_button_;
  bool running_ = false;
  bool stop_requested_ = false;
  QMetaObject::Connection pending_highlight_;
};

}  // namespace quire
