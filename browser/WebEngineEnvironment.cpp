#include "browser/WebEngineEnvironment.h"

#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

namespace quire {
namespace {

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void AddChromiumFlag(const char* flag) {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains(flag)) return;
  if (!flags.isEmpty()) flags += ' ';
  flags += flag;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace

void PrepareWebEngineEnvironment(DisplayMode mode) {
  const bool headless = mode == DisplayMode::kHeadless || !HasDisplay();
  if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  if (headless) AddChromiumFlag("--disable-gpu");
  // Flash movies play their sound through Web Audio as the page opens, as
  // the plug-in did. The pages' PlaybackRequiresUserGesture setting reaches
  // only media elements on this engine (6.4), so Web Audio needs the
  // engine-wide policy; the engine shows nothing but book pages (other
  // addresses go to the desktop's browser).
  AddChromiumFlag("--autoplay-policy=no-user-gesture-required");
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    std::fputs("quire: running as root, so the browser's sandbox is turned off\n", stderr);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
}

}  // namespace quire
