/*
 * Keeps at most one theme marker per form by counting markers on the owner; each marker joins the
 * count when constructed and leaves it when destroyed.
 */
#include "support/ThemeMarker.h"

#include <utility>

#include "support/ErrorBox.h"

namespace quire {
namespace {

std::function<void()>& SystemBeep() {
  static std::function<void()> beep;
  return beep;
}

}  // namespace

void SetSystemBeep(std::function<void()> beep) {
  SystemBeep() = std::move(beep);
}

ThemeMarker::ThemeMarker(ThemeOwner& owner) : owner_(owner) {
  ++owner_.theme_markers_;
  if (owner_.kind() != ThemeOwner::Kind::kForm || owner_.theme_markers_ > 1) {
    // The count is undone here because the destructor never runs for a constructor that throws.
    --owner_.theme_markers_;
    if (SystemBeep()) SystemBeep()();
    throw AbortRequest();
  }
}

ThemeMarker::~ThemeMarker() {
  --owner_.theme_markers_;
}

}  // namespace quire
