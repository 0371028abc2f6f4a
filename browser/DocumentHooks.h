// What the reader attaches to every document, in every frame, before the
// page's own scripts run: the context-menu and copy policy and, for books
// without a print button, blank printing. The hooks live in a script of
// their own world, so pages can neither see nor remove the listeners, and
// they see every copy (keys, menus, scripts) before the page does.
#pragma once

#include <QString>

class QWebEngineProfile;

namespace quire {

struct DocumentPolicy {
  // False: no context menu, and copying leaves the clipboard as it was.
  // True: copying puts the selection's plain text only on the clipboard.
  bool allow_copy = false;
  // True when the book has a print button; false prints blank pages.
  bool print_visible = true;
};

// The script text for `policy` (exposed so tests can read it).
QString DocumentHookScript(const DocumentPolicy& policy);

// Installs (or replaces) the hook script on every page of `profile`.
void InstallDocumentHooks(QWebEngineProfile& profile, const DocumentPolicy& policy);

}  // namespace quire
