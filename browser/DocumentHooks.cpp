#include "browser/DocumentHooks.h"

#include <QWebEngineProfile>

#include "browser/ProfileScripts.h"

namespace quire {
namespace {

constexpr char kScriptName[] = "quire-document-hooks";

// Capture listeners on the window run before any listener of the page, and
// the page cannot reach this world to remove them. A copy (or cut) is always
// cancelled, which keeps the engine's own rich copy out: with copy allowed
// the plain text of the selection is put in its place; with copy forbidden
// nothing is written and the clipboard keeps what it had. Hiding the body
// around printing blanks every printout however it was started. The count
// of copies seen is read by tests through this world.
constexpr char kScriptTemplate[] = R"JS(
(function () {
  'use strict';
  var allowCopy = %1;
  var printVisible = %2;
  window.quireCopiesSeen = 0;
  window.addEventListener('contextmenu', function (event) {
    if (!allowCopy) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  }, true);
  var onCopy = function (event) {
    window.quireCopiesSeen += 1;
    event.stopImmediatePropagation();
    event.preventDefault();
    if (allowCopy && event.clipboardData) {
      event.clipboardData.setData('text/plain', String(window.getSelection()));
    }
  };
  window.addEventListener('copy', onCopy, true);
  window.addEventListener('cut', onCopy, true);
  if (!printVisible) {
    window.addEventListener('beforeprint', function () {
      if (document.body) document.body.style.visibility = 'hidden';
    }, true);
    window.addEventListener('afterprint', function () {
      if (document.body) document.body.style.visibility = 'inherit';
    }, true);
  }
})();
)JS";

}  // namespace

QString DocumentHookScript(const DocumentPolicy& policy) {
  return QString::fromLatin1(kScriptTemplate)
      .arg(policy.allow_copy ? QStringLiteral("true") : QStringLiteral("false"),
           policy.print_visible ? QStringLiteral("true") : QStringLiteral("false"));
}

void InstallDocumentHooks(QWebEngineProfile& profile, const DocumentPolicy& policy) {
  InstallProfileScript(profile, QString::fromLatin1(kScriptName), DocumentHookScript(policy),
                       QWebEngineScript::ApplicationWorld);
}

}  // namespace quire
