// Settles how the web engine runs, before the application object exists:
// without a display the reader renders offscreen; Chromium's sandbox stays
// on for ordinary users and is turned off only where it cannot run (as the
// root user), with a note on standard error; media and Web Audio play
// without waiting for a click.
#pragma once

namespace quire {

enum class DisplayMode { kWindow, kHeadless };

// Sets the process environment the engine reads at start-up. kHeadless, or
// no display at all, selects Qt's offscreen platform and software
// rendering. Never overrides a platform or flag the user set already.
void PrepareWebEngineEnvironment(DisplayMode mode);

}  // namespace quire
