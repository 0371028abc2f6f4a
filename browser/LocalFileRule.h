// The rule of the file guard (LocalFileInterceptor): which URLs a page may
// load when local files are confined to one folder. Qt Core only, so that
// the fuzz target can run it without the web engine.
#pragma once

#include <QString>
#include <QUrl>

namespace quire {

// True when a request for `url` may go ahead: every URL that is not "file:",
// and a "file:" URL without a host whose decoded, cleaned path names
// something strictly inside `folder`. An empty folder allows no file.
bool LocalFileAllowed(const QUrl& url, QString folder);

}  // namespace quire
