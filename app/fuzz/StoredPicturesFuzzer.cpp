// libFuzzer target: a book's stored BMP pictures and ICO icon, decoded as
// the window decodes them.
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/fuzz/StoredPicturesTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Qt's image readers warn about most damaged inputs; writing each warning
  // would take longer than the run itself.
  static const bool quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
  }();
  (void)quiet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string problem = quire::fuzz::CheckStoredPicture(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    __builtin_trap();
  }
  return 0;
}
