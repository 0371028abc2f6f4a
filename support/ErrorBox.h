// How the support components report errors that must not stop them: an error
// inside a timer event or while a GIF frame's extensions are applied is shown
// to the user and the work goes on; an abort request unwinds silently.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace quire {

// An abort request: an exception that ends an operation without being
// reported to the user.
class AbortRequest : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Shows one error message to the user. The GUI installs a message box; the
// default writes the message to standard error.
using ErrorBox = std::function<void(const std::string& message)>;

// Replaces the process-wide error box; an empty function restores the default.
void SetErrorBox(ErrorBox box);
// Shows `message` through the process-wide error box.
void ShowErrorBox(const std::string& message);

// Runs `action`. An AbortRequest is swallowed; any other std::exception's
// message goes to `box` (the process-wide error box when `box` is empty).
// Nothing escapes.
void RunShowingErrors(const std::function<void()>& action, const ErrorBox& box = {});

}  // namespace quire
