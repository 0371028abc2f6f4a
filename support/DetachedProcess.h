// DetachedProcess: starts a program that lives on by itself, as a second
// reader for another book does. The program inherits nothing of the caller
// but the standard streams (no socket, no mapped file, no pipe of the web
// engine's), and it is nobody's child once started (it leaves no zombie).
#pragma once

#include <string>
#include <vector>

#include "support/Status.h"

namespace quire {

// Starts `program` (a path) with `arguments` in its own session, with file
// descriptors 0, 1 and 2 as the caller has them and every other one
// closed. Fails with a message naming the program when it could not be
// started (not found, not executable). Safe to call from a program with
// threads: after the fork only async-signal-safe calls are made.
Status StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace quire
