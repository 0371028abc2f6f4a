// Writes the book executables the window tests open.
#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>
#include <vector>

#include "container/BookWriter.h"

namespace quire::testing {

// Writes the book of `files` and `settings` to `path`. A test cannot go on
// without its book, so a failure ends the test program.
inline void WriteTestBook(const QString& path, const std::vector<StoredFile>& files,
                          const BookSettings& settings) {
  const Result<std::string> book = BuildBookExecutable(files, settings);
  if (!book.ok()) qFatal("cannot build the test book: %s", book.status().message().c_str());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QByteArray::fromStdString(*book)) != static_cast<qint64>(book->size())) {
    qFatal("cannot write the test book %s", qPrintable(path));
  }
}

}  // namespace quire::testing
