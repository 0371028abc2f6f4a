// ProfileScripts: the scripts the reader puts into every page of its web
// engine profile at document creation (the document hooks, the movie
// player), each kept under a name of its own so that installing it again
// replaces it.
#pragma once

#include <QString>
#include <QWebEngineProfile>
#include <QWebEngineScript>

namespace quire {

// Installs `source` as the profile's script called `name`, run at document
// creation in every frame, in `world`; a script of that name already there
// is removed first.
void InstallProfileScript(QWebEngineProfile& profile, const QString& name, const QString& source,
                          QWebEngineScript::ScriptWorldId world);

}  // namespace quire
