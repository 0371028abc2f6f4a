/*
 * Parses the reader's arguments against kOptions, a single table that also produces the --help
 * text. ParseReaderCommandLine first scans for switches that end the program at once. It then
 * hands the rest to QCommandLineParser, turns that parser's failures into messages naming the
 * argument as it was written, checks the options against each other, copies their values into a
 * ReaderCommandLine and checks which of them need a book. The usage and help texts are built once
 * into static strings. Arguments pass through Latin-1, so their bytes come back unchanged.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <array>
#include <string_view>

#include "support/Ascii.h"

namespace quire {
namespace {

// The group decides under which heading of --help an option appears.
enum class OptionGroup { kReader, kMeasuring };

// One option of the reader: its names (the first is the one messages use),
// the name of its value (null for a switch), the mode it selects (kRead for
// none), what --help says of it and where.
struct OptionSpec {
  // OptionName uses names[1] when it is present, so {"h", "help"} shows as "--help", while isSet
  // and value look an option up by names[0].
  std::array<const char*, 2> names;
  const char* value_name;
  ReaderMode mode;
  const char* help;
  OptionGroup group;
};

// The order matters: --help lists the options in it, and NameList joins them in it.
constexpr OptionSpec kOptions[] = {
    {{"screenshot", nullptr},
     "FILE.png",
     ReaderMode::kScreenshot,
     "render the start page (or --page) to a PNG file, without a display, and end",
     OptionGroup::kReader},
    {{"print-pdf", nullptr},
     "FILE.pdf",
     ReaderMode::kPrintPdf,
     "print the start page (or --page) to a PDF file, without a display, and end",
     OptionGroup::kReader},
    {{"page", nullptr},
     "NAME",
     ReaderMode::kRead,
     "the book file to open (or render) instead of the start page, e.g. book/chapter2.htm",
     OptionGroup::kReader},
    {{"highlight", nullptr},
     "PHRASE",
     ReaderMode::kRead,
     "in the window: highlight PHRASE on the page opened, as the search window does",
     OptionGroup::kReader},
    {{"verbose", nullptr},
     nullptr,
     ReaderMode::kRead,
     "show the web engine's own messages on standard error",
     OptionGroup::kReader},
    {{"h", "help"}, nullptr, ReaderMode::kHelp, "show this help and end", OptionGroup::kReader},
    {{"version", nullptr},
     nullptr,
     ReaderMode::kVersion,
     "show the version and end",
     OptionGroup::kReader},
    {{"time-load", nullptr},
     nullptr,
     ReaderMode::kTimeLoad,
     "load the start page without a display and print how long that took (and until its "
     "Flash movies drew their first frame) and the peak memory",
     OptionGroup::kMeasuring},
    {{"time-search", nullptr},
     "PHRASE",
     ReaderMode::kTimeSearch,
     "open the book without a display, run the search window's search for PHRASE twice and "
     "print how long each whole run took, and the search engine alone",
     OptionGroup::kMeasuring},
    {{"time-start", nullptr},
     nullptr,
     ReaderMode::kTimeStart,
     "show the library window, print how long it took from the program's start until it was "
     "first painted, and end",
     OptionGroup::kMeasuring},
    {{"state", nullptr},
     "FILE",
     ReaderMode::kRead,
     "with --time-load: read the remembered books from FILE and apply what it holds for BOOK, "
     "as the window does at its start (nothing is written)",
     OptionGroup::kMeasuring},
};

// The forms of the command, as the usage shows them.
constexpr const char* kForms[] = {
    "[BOOK]",
    "[--page NAME] [--highlight PHRASE] BOOK",
    "--screenshot FILE.png [--page NAME] BOOK",
    "--print-pdf FILE.pdf [--page NAME] BOOK",
    "--time-load [--state FILE] BOOK",
    "--time-search PHRASE BOOK",
    "--time-start",
};

// Help text starts at column 25 and lines wrap at 79, which leaves 54 columns for each help line.
constexpr std::size_t kHelpColumn = 25;
constexpr std::size_t kLineWidth = 79;

// The options that each select a mode of their own for a book; at most one
// is given.
bool SelectsHeadlessMode(const OptionSpec& option) {
  // This leaves --screenshot, --print-pdf, --time-load and --time-search; --time-start is checked
  // separately further down.
  return option.mode != ReaderMode::kRead && option.mode != ReaderMode::kHelp &&
         option.mode != ReaderMode::kVersion && option.mode != ReaderMode::kTimeStart;
}

std::string OptionName(const OptionSpec& option) {
  // "--help" for the {"h", "help"} entry, and "--" plus the single name for every other entry.
  return std::string("--") + option.names[option.names[1] != nullptr ? 1 : 0];
}

// "--a, --b, --c and --d" of the options `which` accepts.
template <typename Predicate>
std::string NameList(Predicate which) {
  std::vector<std::string> names;
  for (const OptionSpec& option : kOptions) {
    if (which(option)) names.push_back(OptionName(option));
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Example: three names give "--a, --b and --c", one name gives "--a", and none gives an empty
    // string.
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

// "/REGSERVER", "-unregserver", ...: the switches of a component server,
// after "/" or "-", in any case.
bool IsServerSwitch(const std::string& argument) {
  // At least two characters are required, so a lone "/" or "-" does not count; the name is
  // compared without regard to ASCII case, so "-regserver" matches.
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return false;
  const std::string_view name = std::string_view(argument).substr(1);
  return EqualsIgnoringAsciiCase(name, "REGSERVER") || EqualsIgnoringAsciiCase(name, "UNREGSERVER");
}

// Arguments are handed to the parser byte for byte (Latin-1 maps each byte
// to one character), so that a path in any encoding comes back unchanged.
QString FromBytes(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string ToBytes(const QString& text) {
  return text.toLatin1().toStdString();
}

// `text` broken into lines of at most `width` characters at its spaces.
std::vector<std::string> Wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    // Splits at each single space. A word longer than the width gets a line of its own and runs
    // past the width. Example: "aa bb cc" at width 5 gives "aa bb" and "cc".
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void AppendOptionHelp(std::string& out, OptionGroup group) {
  for (const OptionSpec& option : kOptions) {
    if (option.group != group) continue;
    std::string left = "  ";
    if (option.names[1] != nullptr) left += std::string("-") + option.names[0] + ", ";
    left += OptionName(option);
    if (option.value_name != nullptr) left += std::string(" ") + option.value_name;
    const std::vector<std::string> lines = Wrapped(option.help, kLineWidth - kHelpColumn);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // When the names fit in 24 columns, the first help line follows on the same line, padded to
      // column 25; otherwise the names get a line of their own and every help line is indented 25.
      // Example: "  --screenshot FILE.png" is 23 characters, so 2 spaces of padding are added.
      if (i == 0 && left.size() < kHelpColumn - 1) {
        out += left + std::string(kHelpColumn - left.size(), ' ');
      } else {
        if (i == 0) out += left + "\n";
        out += std::string(kHelpColumn, ' ');
      }
      out += lines[i] + "\n";
    }
  }
}

}  // namespace

const std::string& ReaderUsage() {
  // Built on the first call and kept in a static, so the returned reference stays valid.
  static const std::string usage = [] {
    std::string text;
    for (const char* form : kForms) {
      // The first form follows "usage: quire "; each later form goes on a new line with "quire"
      // aligned under the first.
      text += text.empty() ? "usage: quire " : "\n       quire ";
      text += form;
    }
    return text;
  }();
  return usage;
}

const std::string& ReaderHelp() {
  static const std::string help = [] {
    std::string text = ReaderUsage() + "\n\n";
    for (const std::string& line :
         Wrapped("Reads BOOK, an e-book executable, in a window. Without BOOK, shows the library "
                 "window: the books read before and those in the folders added to it, a search "
                 "across all of them, and a way to open another.",
                 kLineWidth)) {
      text += line + "\n";
    }
    text += "\noptions:\n";
    AppendOptionHelp(text, OptionGroup::kReader);
    text += "\nmeasuring options, for the benchmarks:\n";
    AppendOptionHelp(text, OptionGroup::kMeasuring);
    text.pop_back();  // the caller ends the last line
    return text;
  }();
  return help;
}

const char* ReaderVersion() {
  // QUIRE_VERSION must expand to a string literal, which is joined to the prefix by literal
  // concatenation.
  return "quire " QUIRE_VERSION;
}

Result<ReaderCommandLine> ParseReaderCommandLine(const std::vector<std::string>& arguments) {
  ReaderCommandLine line;
  const auto any = [&arguments](auto&& test) {
    return std::any_of(arguments.begin(), arguments.end(), test);
  };
  // These are checked in this order before any parsing. So "--help --bogus" prints the help
  // instead of an unknown-option error, and "/regserver --help" ends at once.
  if (any(IsServerSwitch)) {
    line.mode = ReaderMode::kEndAtOnce;
  } else if (any([](const std::string& a) { return a == "--help" || a == "-h"; })) {
    line.mode = ReaderMode::kHelp;
  } else if (any([](const std::string& a) { return a == "--version"; })) {
    line.mode = ReaderMode::kVersion;
  }
  // In those three modes nothing else is parsed or checked.
  if (line.mode != ReaderMode::kRead) return line;

  QCommandLineParser parser;
  // With ParseAsLongOptions, "-page x" is read as "--page x" rather than as the single letters p,
  // a, g and e.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const OptionSpec& option : kOptions) {
    QStringList names;
    for (const char* name : option.names) {
      if (name != nullptr) names << QString::fromLatin1(name);
    }
    parser.addOption(QCommandLineOption(
        names, QString::fromLatin1(option.help),
        option.value_name != nullptr ? QString::fromLatin1(option.value_name) : QString()));
  }
  // The parser takes the program name as the first word, so one is put in front.
  QStringList words{QStringLiteral("quire")};
  for (const std::string& argument : arguments) words << FromBytes(argument);
  if (!parser.parse(words)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      // Named as it was written ("--zoom", "-zoom", "--zoom=2").
      const std::string name = ToBytes(unknown.first());
      for (const std::string& argument : arguments) {
        // dashes is 2 for "--" and 1 otherwise. The name runs from there up to "=". Example:
        // "--zoom=2" gives "zoom", which matches the unknown name, so the message quotes
        // "--zoom=2" as it was written.
        const std::size_t dashes = argument.rfind("--", 0) == 0 ? 2 : 1;
        if (argument.size() > dashes && argument[0] == '-' &&
            argument.substr(dashes, argument.find('=') - dashes) == name) {
          return Status::InvalidArgument("unknown option \"" + argument + "\"");
        }
      }
      // No argument matched the unknown name, so Qt's form of it is quoted instead.
      return Status::InvalidArgument("unknown option \"" + name + "\"");
    }
    // Else an option that takes a value came last.
    for (const OptionSpec& option : kOptions) {
      // Looks for a value-taking option as the last argument, written "--page" or "-page".
      // Example: "book --page" gives "option --page needs a value".
      if (option.value_name != nullptr && !arguments.empty() &&
          (arguments.back() == OptionName(option) ||
           arguments.back() == "-" + OptionName(option).substr(2))) {
        return Status::InvalidArgument("option " + OptionName(option) + " needs a value");
      }
    }
    // Any other parser error is passed on in Qt's own words.
    return Status::InvalidArgument(ToBytes(parser.errorText()));
  }

  const auto is_set = [&parser](const OptionSpec& option) {
    return parser.isSet(QString::fromLatin1(option.names[0]));
  };
  const auto value = [&parser](const OptionSpec& option) {
    return ToBytes(parser.value(QString::fromLatin1(option.names[0])));
  };
  // First pass: a second headless mode fails. Example: "--screenshot a.png --print-pdf b.pdf"
  // gives "only one of --screenshot, --print-pdf, --time-load and --time-search may be given". An
  // empty value also fails, except for --time-search.
  for (const OptionSpec& option : kOptions) {
    if (!is_set(option)) continue;
    if (SelectsHeadlessMode(option)) {
      if (line.mode != ReaderMode::kRead) {
        return Status::InvalidArgument("only one of " + NameList(SelectsHeadlessMode) +
                                       " may be given");
      }
      line.mode = option.mode;
    }
    // The search phrase may be anything, even empty: it is taken as is.
    if (option.value_name != nullptr && option.mode != ReaderMode::kTimeSearch &&
        value(option).empty()) {
      return Status::InvalidArgument("option " + OptionName(option) + " needs a value");
    }
  }
  // Second pass: each option that is set copies its value into the matching field, picked by its
  // name.
  for (const OptionSpec& option : kOptions) {
    if (!is_set(option)) continue;
    const std::string name = OptionName(option);
    if (name == "--screenshot" || name == "--print-pdf") line.output = value(option);
    if (name == "--time-search") line.phrase = value(option);
    if (name == "--page") line.page = value(option);
    if (name == "--highlight") line.highlight = value(option);
    if (name == "--state") line.state_file = value(option);
    if (name == "--verbose") line.verbose = true;
  }

  // --time-start must be the only argument; for example, "--time-start book" fails.
  if (parser.isSet(QStringLiteral("time-start"))) {
    if (arguments.size() != 1) {
      return Status::InvalidArgument("--time-start takes no book and no other option");
    }
    line.mode = ReaderMode::kTimeStart;
    return line;
  }

  // Whatever the parser did not take as an option or a value counts as a book.
  const QStringList books = parser.positionalArguments();
  if (books.size() > 1) {
    return Status::InvalidArgument("more than one book given: \"" + ToBytes(books[0]) +
                                   "\" and \"" + ToBytes(books[1]) + "\"");
  }
  if (!books.isEmpty()) line.book = ToBytes(books.first());

  // In the headless modes a missing book is reported by the general check below instead.
  if (!line.page.empty() && line.mode == ReaderMode::kRead && line.book.empty()) {
    return Status::InvalidArgument("--page needs a book");
  }
  // --highlight is accepted only for a book read in the window, never with a headless mode.
  if (!line.highlight.empty() && (line.mode != ReaderMode::kRead || line.book.empty())) {
    return Status::InvalidArgument("--highlight needs a book read in the window");
  }
  if (!line.state_file.empty() && line.mode != ReaderMode::kTimeLoad) {
    return Status::InvalidArgument("--state needs --time-load");
  }
  // Every headless mode needs a book, and the message lists them all: "--screenshot, --print-pdf,
  // --time-load and --time-search need a book".
  if (line.mode != ReaderMode::kRead && line.book.empty()) {
    return Status::InvalidArgument(NameList(SelectsHeadlessMode) + " need a book");
  }
  return line;
}

}  // namespace quire
