// Settles how the web engine runs, before the application object exists:
// without a display the reader renders offscreen; Chromium's sandbox stays
// on for ordinary users and is turned off only where it cannot run (as the
// root user), with a note on standard error; media and Web Audio play
// without waiting for a click; sound is made in the program's own process;
// only the helper process that pages are forked from starts with the engine;
// the pages' content reaches a screen reader.
#pragma once

#include <string>
#include <string_view>

namespace quire {

enum class DisplayMode { kWindow, kHeadless };

// Sets the process environment the engine reads at start-up. kHeadless, or
// no display at all, selects Qt's offscreen platform and software
// rendering. Never overrides a platform or flag the user set already.
void PrepareWebEngineEnvironment(DisplayMode mode);

// `flags` (Chromium's command line, as QTWEBENGINE_CHROMIUM_FLAGS holds it)
// with `feature` among the disabled features: added to a --disable-features
// switch already there (Chromium keeps only the last of two), else as a
// switch of its own.
std::string WithDisabledFeature(std::string_view flags, std::string_view feature);

}  // namespace quire
