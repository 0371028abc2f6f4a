// ThemeMarker: the marker component that a main window carries once to say
// that its controls are drawn in the desktop's visual style. It has no
// fields of its own; its only rule is one per form.
#pragma once

#include <functional>

namespace quire {

// What may own a theme marker: a form (a top-level window) or anything else.
// The owner counts the markers it holds; it must outlive them.
class ThemeOwner {
 public:
  enum class Kind { kForm, kOther };
  explicit ThemeOwner(Kind kind) : kind_(kind) {}
  ThemeOwner(const ThemeOwner&) = delete;
  ThemeOwner& operator=(const ThemeOwner&) = delete;

  Kind kind() const { return kind_; }
  int ThemeMarkerCount() const { return theme_markers_; }

 private:
  friend class ThemeMarker;
  Kind kind_;
  int theme_markers_ = 0;
};

class ThemeMarker {
 public:
  // Created under `owner`. Unless the owner is a form that, counting this
  // one, owns at most one marker, sounds the system beep and throws
  // AbortRequest (an abort that is not reported).
  explicit ThemeMarker(ThemeOwner& owner);
  ~ThemeMarker();
  ThemeMarker(const ThemeMarker&) = delete;
  ThemeMarker& operator=(const ThemeMarker&) = delete;

 private:
  ThemeOwner& owner_;
};

// The system beep; the GUI installs the desktop's. Empty: no sound.
void SetSystemBeep(std::function<void()> beep);

}  // namespace quire
