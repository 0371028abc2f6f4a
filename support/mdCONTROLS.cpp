/*
 * Keeps each form to one theme marker: construction counts itself on the owner and, on a non-form
 * owner or a second marker, takes the count back, beeps if a beep is set and throws AbortRequest.
 */
#include "support/mdCONTROLS.h"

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

TXPThemeAPI::TXPThemeAPI(TComponentOwner& owner) : owner_(owner) {
  ++owner_.theme_markers_;
  if (owner_.kind() != TComponentOwner::Kind::kForm || owner_.theme_markers_ > 1) {
    --owner_.theme_markers_;
    if (SystemBeep()) SystemBeep()();
    throw AbortRequest();
  }
}

TXPThemeAPI::~TXPThemeAPI() {
  --owner_.theme_markers_;
}

}  // namespace quire
