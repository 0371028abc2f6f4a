#include "browser/WebEngineEnvironment.h"

#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

namespace quire {
namespace {

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void AddChromiumFlag(const char* flag) {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains(flag)) return;
  if (!flags.isEmpty()) flags += ' ';
  flags += flag;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace

std::string WithDisabledFeature(std::string_view flags, std::string_view feature) {
  constexpr std::string_view kSwitch = "--disable-features=";
  std::string result(flags);
  std::size_t at = std::string_view::npos;
  for (std::size_t from = 0; (from = result.find(kSwitch, from)) != std::string::npos; ++from) {
    if (from == 0 || result[from - 1] == ' ') at = from;  // the last one counts
  }
  if (at == std::string::npos) {
    if (!result.empty()) result += ' ';
    return result.append(kSwitch).append(feature);
  }
  const std::size_t begin = at + kSwitch.size();
  std::size_t end = result.find(' ', begin);
  if (end == std::string::npos) end = result.size();
  const std::string_view list = std::string_view(result).substr(begin, end - begin);
  for (std::size_t item = 0; item <= list.size();) {
    std::size_t comma = list.find(',', item);
    if (comma == std::string_view::npos) comma = list.size();
    if (list.substr(item, comma - item) == feature) return result;
    item = comma + 1;
  }
  std::string added = list.empty() ? std::string(feature) : "," + std::string(feature);
  return result.insert(end, added);
}

void PrepareWebEngineEnvironment(DisplayMode mode) {
  const bool headless = mode == DisplayMode::kHeadless || !HasDisplay();
  if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  if (headless) AddChromiumFlag("--disable-gpu");
  // Flash movies play their sound through Web Audio as the page opens, as
  // the plug-in did. The pages' PlaybackRequiresUserGesture setting reaches
  // only media elements on this engine (6.4), so Web Audio needs the
  // engine-wide policy; the engine shows nothing but book pages (other
  // addresses go to the desktop's browser).
  AddChromiumFlag("--autoplay-policy=no-user-gesture-required");
  // The engine would start a process of its own for sound when a page first
  // asks for it: a movie's player does so on its start, and on two cores
  // that launch delayed the movie's first frame by about 130 ms (medians
  // 836 and 849 ms against 718 and 708 ms). The sound is made in this
  // process instead, as the engine did before it had the separate process.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          QByteArray::fromStdString(WithDisabledFeature(
              qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString(), "AudioServiceOutOfProcess")));
  // Before any page the engine starts two helper processes, each loading
  // the whole engine library: the one page processes are forked from, and
  // an unsandboxed one for services that set up a sandbox of their own,
  // such as the network and the sound. This reader runs both of those in
  // its own process, so the second helper served nothing, and on two cores
  // its start delayed the first page by 25 to 50 ms (paired runs: 416
  // against 368 ms for a 100,000-file book). A service that still wants a
  // process of its own is started directly.
  AddChromiumFlag("--no-unsandboxed-zygote");
  // On Linux the engine hands the pages' content (headings, links, text) to
  // a screen reader only with this switch; it builds that tree only while
  // assistive technology listens, so it costs nothing otherwise.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")) {
    qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
  }
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    std::fputs("quire: running as root, so the browser's sandbox is turned off\n", stderr);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
}

}  // namespace quire
