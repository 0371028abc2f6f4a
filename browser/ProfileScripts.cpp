/*
 * Installs one named profile script that runs at document creation in every frame, in the chosen
 * world.
 */
#include "browser/ProfileScripts.h"

#include <QWebEngineScriptCollection>

namespace quire {

void InstallProfileScript(QWebEngineProfile& profile, const QString& name, const QString& source,
                          QWebEngineScript::ScriptWorldId world) {
  QWebEngineScriptCollection* scripts = profile.scripts();
  // Removing every script of the same name first makes a repeat install replace the old one
  // instead of adding a second.
  for (const QWebEngineScript& old : scripts->find(name)) scripts->remove(old);
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(true);
  scripts->insert(script);
}

}  // namespace quire
