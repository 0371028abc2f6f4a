#include "app/CommandLine.h"

#include "support/Windows1252.h"

namespace quire {
namespace {

// "/REGSERVER", "-unregserver", ...: the switches of a component server,
// after "/" or "-", in any case.
bool IsServerSwitch(const std::string& argument) {
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return false;
  const std::string_view name = std::string_view(argument).substr(1);
  return EqualsIgnoringAsciiCase(name, "REGSERVER") || EqualsIgnoringAsciiCase(name, "UNREGSERVER");
}

}  // namespace

const char* ReaderUsage() {
  return "usage: quire [BOOK]\n"
         "       quire --screenshot FILE.png [--page NAME] BOOK\n"
         "       quire --print-pdf FILE.pdf [--page NAME] BOOK\n"
         "       quire --time-load BOOK";
}

Result<ReaderCommandLine> ParseReaderCommandLine(const std::vector<std::string>& arguments) {
  ReaderCommandLine line;
  for (const std::string& argument : arguments) {
    if (IsServerSwitch(argument)) {
      line.mode = ReaderMode::kEndAtOnce;
      return line;
    }
  }
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    const auto value = [&](const char* option) -> Result<std::string> {
      if (at + 1 >= arguments.size() || arguments[at + 1].empty()) {
        return Status::InvalidArgument(std::string("option ") + option + " needs a value");
      }
      return arguments[++at];
    };
    if (argument == "--screenshot" || argument == "--print-pdf") {
      if (line.mode != ReaderMode::kRead) {
        return Status::InvalidArgument(
            "only one of --screenshot, --print-pdf and --time-load may be given");
      }
      Result<std::string> output = value(argument.c_str());
      if (!output.ok()) return output.status();
      line.mode = argument == "--screenshot" ? ReaderMode::kScreenshot : ReaderMode::kPrintPdf;
      line.output = *output;
    } else if (argument == "--time-load") {
      if (line.mode != ReaderMode::kRead) {
        return Status::InvalidArgument(
            "only one of --screenshot, --print-pdf and --time-load may be given");
      }
      line.mode = ReaderMode::kTimeLoad;
    } else if (argument == "--page") {
      Result<std::string> page = value("--page");
      if (!page.ok()) return page.status();
      line.page = *page;
    } else if (argument.size() > 1 && argument[0] == '-' && argument != "-") {
      return Status::InvalidArgument("unknown option \"" + argument + "\"");
    } else if (!line.book.empty()) {
      return Status::InvalidArgument("more than one book given: \"" + line.book + "\" and \"" +
                                     argument + "\"");
    } else {
      line.book = argument;
    }
  }
  if (!line.page.empty() && line.mode == ReaderMode::kRead) {
    return Status::InvalidArgument("--page needs --screenshot or --print-pdf");
  }
  if (line.mode != ReaderMode::kRead && line.book.empty()) {
    return Status::InvalidArgument("--screenshot, --print-pdf and --time-load need a book");
  }
  return line;
}

}  // namespace quire
