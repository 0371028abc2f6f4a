#include "app/CommandLine.h"

#include "support/Ascii.h"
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
         "       quire --time-load [--state FILE] BOOK\n"
         "       quire --time-search PHRASE BOOK";
}

const char* ReaderHelp() {
  return "usage: quire [BOOK]\n"
         "       quire --screenshot FILE.png [--page NAME] BOOK\n"
         "       quire --print-pdf FILE.pdf [--page NAME] BOOK\n"
         "       quire --time-load [--state FILE] BOOK\n"
         "       quire --time-search PHRASE BOOK\n"
         "\n"
         "Reads BOOK, an e-book executable, in a window. Without BOOK, reads the\n"
         "book packed into quire's own executable.\n"
         "\n"
         "options:\n"
         "  --screenshot FILE.png  render the start page (or --page) to a PNG file,\n"
         "                         without a display, and end\n"
         "  --print-pdf FILE.pdf   print the start page (or --page) to a PDF file,\n"
         "                         without a display, and end\n"
         "  --page NAME            the book file to render instead of the start page,\n"
         "                         e.g. book/chapter2.htm\n"
         "  --time-load            load the start page without a display and print\n"
         "                         how long that took (and until its Flash movies\n"
         "                         drew their first frame) and the peak memory\n"
         "  --time-search PHRASE   open the book without a display, run the search\n"
         "                         window's search for PHRASE twice and print how long\n"
         "                         each whole run took, and the search engine alone\n"
         "  --state FILE           with --time-load: read the remembered books from\n"
         "                         FILE and apply what it holds for BOOK, as the\n"
         "                         window does at its start (nothing is written)\n"
         "  -h, --help             show this help and end\n"
         "  --version              show the version and end";
}

const char* ReaderVersion() {
  return "quire " QUIRE_VERSION;
}

Result<ReaderCommandLine> ParseReaderCommandLine(const std::vector<std::string>& arguments) {
  ReaderCommandLine line;
  const auto any = [&arguments](auto&& test) {
    for (const std::string& argument : arguments) {
      if (test(argument)) return true;
    }
    return false;
  };
  if (any(IsServerSwitch)) {
    line.mode = ReaderMode::kEndAtOnce;
  } else if (any([](const std::string& a) { return a == "--help" || a == "-h"; })) {
    line.mode = ReaderMode::kHelp;
  } else if (any([](const std::string& a) { return a == "--version"; })) {
    line.mode = ReaderMode::kVersion;
  }
  if (line.mode != ReaderMode::kRead) return line;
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
            "only one of --screenshot, --print-pdf, --time-load and --time-search may be given");
      }
      Result<std::string> output = value(argument.c_str());
      if (!output.ok()) return output.status();
      line.mode = argument == "--screenshot" ? ReaderMode::kScreenshot : ReaderMode::kPrintPdf;
      line.output = *output;
    } else if (argument == "--time-load") {
      if (line.mode != ReaderMode::kRead) {
        return Status::InvalidArgument(
            "only one of --screenshot, --print-pdf, --time-load and --time-search may be given");
      }
      line.mode = ReaderMode::kTimeLoad;
    } else if (argument == "--time-search") {
      if (line.mode != ReaderMode::kRead) {
        return Status::InvalidArgument(
            "only one of --screenshot, --print-pdf, --time-load and --time-search may be given");
      }
      // The phrase may be anything, even "-x" or empty: it is taken as is.
      if (at + 1 >= arguments.size()) {
        return Status::InvalidArgument("option --time-search needs a value");
      }
      line.mode = ReaderMode::kTimeSearch;
      line.phrase = arguments[++at];
    } else if (argument == "--state") {
      Result<std::string> state = value("--state");
      if (!state.ok()) return state.status();
      line.state_file = *state;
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
  if (!line.state_file.empty() && line.mode != ReaderMode::kTimeLoad) {
    return Status::InvalidArgument("--state needs --time-load");
  }
  if (line.mode != ReaderMode::kRead && line.book.empty()) {
    return Status::InvalidArgument(
        "--screenshot, --print-pdf, --time-load and --time-search need a book");
  }
  return line;
}

}  // namespace quire
