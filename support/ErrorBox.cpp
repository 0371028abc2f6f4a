#include "support/ErrorBox.h"

#include <iostream>
#include <utility>

namespace quire {
namespace {

ErrorBox& CurrentErrorBox() {
  static ErrorBox box;
  return box;
}

}  // namespace

void SetErrorBox(ErrorBox box) {
  CurrentErrorBox() = std::move(box);
}

void ShowErrorBox(const std::string& message) {
  if (const ErrorBox& box = CurrentErrorBox()) {
    box(message);
  } else {
    std::cerr << message << "\n";
  }
}

void RunShowingErrors(const std::function<void()>& action, const ErrorBox& box) {
  try {
    action();
  } catch (const AbortRequest&) {
    // Silent by design.
  } catch (const std::exception& error) {
    if (box) {
      box(error.what());
    } else {
      ShowErrorBox(error.what());
    }
  } catch (...) {
    // Foreign exceptions carry no message we could show; they must not
    // escape into the timer or the parser either.
    if (box) {
      box("Unknown error");
    } else {
      ShowErrorBox("Unknown error");
    }
  }
}

}  // namespace quire
