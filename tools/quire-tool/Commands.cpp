/*
 * Holds the single table of quire-tool's subcommands and the two ways into it. AllCommands hands
 * out the whole table in the order written, which is alphabetical by name, and FindCommand looks
 * up one entry by its exact name. Each entry pairs a name and usage string with its Run function,
 * declared just below, and with the help text that main prints after the usage line. Adding a
 * command means one declaration and one entry here. Its help text must keep to lines that end in
 * "\n" and fit 80 columns, as Command::help asks.
 */
#include <array>

#include "tools/quire-tool/Command.h"

namespace quire::tool {

// One declaration per command source file.
int RunVersion(std::span<const std::string> args, CommandContext& context);
// Each name must match a function defined in that command's own source file, or the program does
// not link.
int RunPack(std::span<const std::string> args, CommandContext& context);
int RunLs(std::span<const std::string> args, CommandContext& context);
int RunInfo(std::span<const std::string> args, CommandContext& context);
int RunLibrary(std::span<const std::string> args, CommandContext& context);
int RunExtract(std::span<const std::string> args, CommandContext& context);
int RunEpub(std::span<const std::string> args, CommandContext& context);
int RunCat(std::span<const std::string> args, CommandContext& context);
int RunGet(std::span<const std::string> args, CommandContext& context);
int RunSearch(std::span<const std::string> args, CommandContext& context);
int RunGif(std::span<const std::string> args, CommandContext& context);
int RunThumbnail(std::span<const std::string> args, CommandContext& context);

namespace {

// The element type and count are deduced from the Command initializers. The array has static
// storage, so the span from AllCommands and the pointers from FindCommand stay valid for the whole
// run. Entries written without help would fall back to the empty default, and `help NAME` would
// then print only the usage line.
const std::array kCommands = {
    Command{"cat", "[--stored] BOOK NAME", RunCat,
            "Writes the book file NAME to standard output as the reader's browser\n"
            "receives it: pages with their movies written out and their page variables\n"
            "expanded. With --stored, exactly as stored in the book.\n"},
    Command{"epub", "BOOK OUT.epub", RunEpub,
            "Converts BOOK to the EPUB 3 file OUT.epub, which phones, tablets and\n"
            "e-readers open. OUT.epub is replaced only when the conversion succeeds.\n"},
    Command{"extract", "BOOK DIR", RunExtract,
            "Writes every file stored in BOOK under DIR, by its name. Names that would\n"
            "leave DIR are refused and reported; the rest is written all the same.\n"},
    Command{"get", "[--read-size N] BOOK URL", RunGet,
            "Makes one request for URL (e.g. eapp://book/index.htm) as the reader does.\n"
            "The body goes to standard output; the protocol handler's steps to standard\n"
            "error. --read-size reads the body N bytes at a time.\n"},
    Command{"gif", "FILE", RunGif,
            "Decodes the GIF picture FILE and lists its frames: index, width, height,\n"
            "delay and the SHA-256 of the frame's pixels.\n"},
    Command{"info", "BOOK", RunInfo, "Prints every setting of BOOK as one JSON object.\n"},
    Command{"library", "SUBCOMMAND [ARGS...]", RunLibrary,
            "Keeps the library, the books Quire knows, in its database\n"
            "($XDG_DATA_HOME/quire/library.sqlite3):\n"
            "  add DIR...             scans each folder (or adds each book file) and\n"
            "                         prints each book added, damaged or gone from it\n"
            "  ls [--json]            lists the books: id, path, title, author, size,\n"
            "                         last read and the problem of a damaged book,\n"
            "                         TAB-separated; --json prints every field as JSON\n"
            "  rm BOOK                removes a book (its path or id) from the library;\n"
            "                         the file is left as it is\n"
            "  search WORDS... [--json]  searches the text of every book\n"
            "  reindex                brings the search index up to date\n"},
    Command{"ls", "BOOK", RunLs,
            "Lists the files stored in BOOK: name, size in bytes and content type.\n"},
    Command{"pack", "SETTINGS DIR OUT", RunPack,
            "Builds the book executable OUT from the settings file SETTINGS (see\n"
            "docs/BOOK-SETTINGS.md) and the files under DIR.\n"},
    Command{"search", "BOOK PHRASE", RunSearch,
            "Runs the reader's full-text search for PHRASE and prints one line per hit:\n"
            "the hit's text, TAB, the name of the book file.\n"},
    Command{"thumbnail", "BOOK OUT.png SIZE", RunThumbnail,
            "Writes the book's own icon to OUT.png, at most SIZE x SIZE pixels: the\n"
            "largest image of the executable's icon no larger than SIZE, or the smallest,\n"
            "shrunk. A book without an icon gets Quire's book icon. A file that is not a\n"
            "book fails and nothing is written. File managers run this command through\n"
            "Quire's .thumbnailer file.\n"},
    Command{"version", "", RunVersion, "Prints quire-tool's version.\n"},
};

}  // namespace

// The span views the static array directly. Its order is the order of the `--help` listing.
std::span<const Command> AllCommands() {
  return kCommands;
}

// A linear scan compares each name by exact, case-sensitive string equality. So "LS" or "ls " is
// not found, and main reports it as unknown.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  // main turns this nullptr into its "unknown command" or "unknown option" message, with status 1.
  return nullptr;
}

}  // namespace quire::tool
