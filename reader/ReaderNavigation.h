// ReaderNavigation: how one reader window walks the open book. It decides
// every navigation its window's browser reports (running "ebook:" commands
// and turning "ebook:" paths into book addresses), keeps the window's place
// in the page sequence and whether pages may open new windows now, and runs
// the reader's commands through the window's ReaderHost. Each window has its
// own; they share the ReaderCore.
//
// Single-threaded, like the core. The core and the host must outlive it.
#pragma once

#include <string>

#include "navigation/ReaderCommands.h"
#include "reader/ReaderCore.h"

namespace quire {

enum class WindowTarget { kSameWindow, kNewWindow };

// The browser and window operations the navigation asks of its window. Any
// of them may throw; the navigation says per operation whether it swallows
// the error.
class ReaderHost {
 public:
  virtual ~ReaderHost() = default;
  virtual void NavigateTo(const std::string& url, WindowTarget target) = 0;
  virtual void HistoryBack() = 0;
  virtual void HistoryForward() = 0;
  virtual void Refresh() = 0;
  virtual void StopLoading() = 0;
  virtual void Print() = 0;
  // Closes the main window, which ends the program ("ebook:exit").
  virtual void CloseMainWindow() = 0;
};

class ReaderNavigation {
 public:
  // Starts at the book's home page, with new windows refused until the
  // first document completes.
  explicit ReaderNavigation(ReaderCore& core);

  void SetHost(ReaderHost* host) { host_ = host; }
  int CurrentPageIndex() const { return current_page_index_; }
  // Puts the window back at `index` in the page sequence, where it was when
  // the book was last closed (links do not move the position, so it is kept
  // apart from the page). Ignored unless -1 or a position in the file table.
  void RestoreSequencePosition(int index);
  bool RefuseNewWindows() const { return refuse_new_windows_; }

  // The before-navigate decision for every navigation the browser reports:
  // runs an "ebook:" command, or re-navigates an "ebook:" path to its book
  // address, and returns true (cancel) for both; returns false for anything
  // else. Updates RefuseNewWindows. Errors of a command propagate; the
  // navigation to an "ebook:" URL is then to be cancelled all the same.
  bool BeforeNavigate(const std::string& url);
  // A completed document lets pages' new windows through again.
  void DocumentCompleted() { refuse_new_windows_ = false; }

  // The commands carried out here; the menus, search and About commands
  // belong to the window.
  void GoPreviousPage();
  void GoNextPage();
  void GoHomePage();
  // Runs back, next, refresh, home, stop, print or exit; false for the
  // commands the window must run itself.
  bool RunCommand(ReaderCommand command);

 private:
  void StepThroughSequence(int direction);

  ReaderCore& core_;
  ReaderHost* host_ = nullptr;
  int current_page_index_ = 0;
  bool refuse_new_windows_ = true;
};

}  // namespace quire
