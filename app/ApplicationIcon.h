// ApplicationIcon: Quire's application icon (desktop/icons, compiled into
// the resources) in all its sizes; every window of the program shows it.
#pragma once

#include <QIcon>

namespace quire {

QIcon ApplicationIcon();

}  // namespace quire
