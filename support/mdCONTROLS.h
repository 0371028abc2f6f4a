// TXPThemeAPI: the marker component that a main window carries once to say
// that its controls are drawn in the desktop's visual style. It has no
// fields of its own; its only rule is one per form.
#pragma once

#include <functional>

namespace quire {

// What may own a theme marker: a form (a top-level window) or anything else.
// The owner counts the markers it holds; it must outlive them.
class TComponentOwner {
 public:
  enum class Kind { kForm, kOther };
  explicit TComponentOwner(Kind kind) : kind_(kind) {}
  TComponentOwner(const TComponentOwner&) = delete;
  TComponentOwner& operator=(const TComponentOwner&) = delete;

  Kind kind() const { return kind_; }
  int ThemeMarkerCount() const { return theme_markers_; }

 private:
  friend class TXPThemeAPI;
  Kind kind_;
  int theme_markers_ = 0;
};

class TXPThemeAPI {
 public:
  // Created under `owner`. Unless the owner is a form that, counting this
  // one, owns at most one marker, sounds the system beep and throws
  // AbortRequest (an abort that is not reported).
  explicit TXPThemeAPI(TComponentOwner& owner);
  ~TXPThemeAPI();
  TXPThemeAPI(const TXPThemeAPI&) = delete;
  TXPThemeAPI& operator=(const TXPThemeAPI&) = delete;

 private:
  TComponentOwner& owner_;
};

// The system beep; the GUI installs the desktop's. Empty: no sound.
void SetSystemBeep(std::function<void()> beep);

}  // namespace quire
