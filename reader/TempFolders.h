// The books' temporary folders (where movies are written): each is private
// to the run that made it and holds a lock file that run keeps locked
// (flock) while it lives. A run that dies without removing its folder (a
// kill, a power cut) leaves the lock free, and the next run that makes a
// folder in the same place removes it; a live run's folder is never touched.
// Folders this process made are also listed, so that a signal can remove
// them before the process ends. Plain POSIX (mkdtemp, flock): no library
// offers this.
#pragma once

#include <string>

#include "support/Status.h"

namespace quire {

// Removes the folders of dead runs from `root`, then makes a fresh private
// folder "<root>/<name>.XXXXXX" (mode 0700) locked for this run. Returns its
// path (no trailing "/").
Result<std::string> MakeTempFolder(const std::string& root, const std::string& name);

// Removes a folder MakeTempFolder made, with everything in it (never
// following symbolic links), and releases its lock. Reports nothing.
void RemoveTempFolder(const std::string& folder);

// Removes every folder this process made and has not removed yet. Safe to
// call from a thread that waits for signals while others run.
void RemoveAllTempFolders();

// Removes from `root` the folders of runs that ended without removing them:
// named "<name>.XXXXXX", real folders (not links) owned by this user,
// holding a lock file nobody holds.
void RemoveAbandonedTempFolders(const std::string& root);

}  // namespace quire
