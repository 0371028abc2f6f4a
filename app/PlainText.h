// PlainText: text from a book shown as it is. Qt guesses markup from a
// text that looks like HTML (labels, message boxes, tooltips), and markup
// could load a local file or start a program through a link; widgets that
// take a text format are set to Qt::PlainText, and a tooltip, which takes
// none, gets its text escaped.
#pragma once

#include <QString>
#include <QTextDocument>

namespace quire {

// `text` as a tooltip shows it literally, its lines kept: unchanged when Qt
// would not take it for markup, escaped otherwise.
inline QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace quire
