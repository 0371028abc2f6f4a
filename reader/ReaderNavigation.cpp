/*
 * Turns each navigation that a window's browser reports into a decision, and runs the reader's
 * commands through the window's host. BeforeNavigate classifies the URL and then either runs the
 * command, re-navigates in the same window, or lets the navigation pass. The sequence commands
 * move current_page_index_ through the file table with PreviousSequencePage and NextSequencePage,
 * or fall back to browser history when the book has no sequential navigation. Each window keeps
 * only two pieces of state: its position and its new-window flag. Every call on the host is
 * skipped while no host is set.
 */
#include "reader/ReaderNavigation.h"

#include <optional>
#include <string_view>
#include <vector>

#include "container/FileTableEntry.h"
#include "navigation/PageSequence.h"

namespace quire {

// Begins at the core's home index, so the first next or back step walks from the home page.
ReaderNavigation::ReaderNavigation(ReaderCore& core)
    : core_(core), current_page_index_(core.HomePageIndex()) {}

bool ReaderNavigation::BeforeNavigate(const std::string& url) {
  const CommandUrl classified = ClassifyCommandUrl(url);
  bool cancel = false;
  switch (classified.kind) {
    case CommandUrlKind::kCommand:
      RunCommand(classified.command);
      cancel = true;
      break;
    case CommandUrlKind::kRewritten:
      // Without a host the rewritten address goes nowhere, yet the original navigation is still
      // cancelled.
      if (host_ != nullptr) host_->NavigateTo(classified.url, WindowTarget::kSameWindow);
      cancel = true;
      break;
    case CommandUrlKind::kPassThrough:
      break;
  }
  // Set after the command ran, so that a command which itself navigated to a
  // book page still leaves the flag as its own URL says.
  refuse_new_windows_ = classified.url.find("eapp://") != std::string::npos;
  return cancel;
}

void ReaderNavigation::RestoreSequencePosition(int index) {
  // Accepts -1 as well as every table index. With a 3-line table, -1, 0, 1 and 2 are kept, while 3
  // or -2 leave the position unchanged.
  if (index >= -1 && index < static_cast<int>(core_.Container().FileTableViews().size())) {
    current_page_index_ = index;
  }
}

void ReaderNavigation::StepThroughSequence(int direction) {
  if (host_ == nullptr) return;
  if (!core_.Settings().SequentialNavigation) {
    // Nothing to go back or forward to is not worth a message.
    try {
      direction < 0 ? host_->HistoryBack() : host_->HistoryForward();
    } catch (...) {
    }
    return;
  }
  const std::vector<std::string_view>& table = core_.Container().FileTableViews();
  const std::optional<int> target = direction < 0 ? PreviousSequencePage(table, current_page_index_)
                                                  : NextSequencePage(table, current_page_index_);
  if (!target) return;
  try {
    host_->NavigateTo(
        "eapp://" + std::string(FileTableName(table[static_cast<std::size_t>(*target)])),
        WindowTarget::kSameWindow);
    current_page_index_ = *target;
  } catch (...) {
    // A failed step leaves the position where it was.
  }
}

void ReaderNavigation::GoPreviousPage() {
  StepThroughSequence(-1);
}
void ReaderNavigation::GoNextPage() {
  StepThroughSequence(+1);
}

void ReaderNavigation::GoHomePage() {
  // Resets the position even when no host is set, so later steps start from home.
  current_page_index_ = core_.HomePageIndex();
  if (host_ != nullptr) host_->NavigateTo(core_.HomeUrl(), WindowTarget::kSameWindow);
}

bool ReaderNavigation::RunCommand(ReaderCommand command) {
  switch (command) {
    case ReaderCommand::kBack:
      GoPreviousPage();
      return true;
    case ReaderCommand::kNext:
      GoNextPage();
      return true;
    case ReaderCommand::kHome:
      GoHomePage();
      return true;
    case ReaderCommand::kRefresh:
      if (host_ != nullptr) host_->Refresh();
      return true;
    case ReaderCommand::kStop:
      if (host_ != nullptr) host_->StopLoading();
      return true;
    case ReaderCommand::kPrint:
      if (host_ != nullptr) host_->Print();
      return true;
    case ReaderCommand::kExit:
      if (host_ != nullptr) host_->CloseMainWindow();
      return true;
    case ReaderCommand::kFontSizeMenu:
    case ReaderCommand::kBookmarkMenu:
    case ReaderCommand::kSearch:
    case ReaderCommand::kAbout:
      return false;
  }
  return false;
}

}  // namespace quire
