/*
 * Turns the command line into either nothing, which lets the dialogue run, or the text and exit
 * status to end with. It writes nothing itself: the caller prints both texts and returns the
 * status. A request for help or the version is granted only when it stands alone.
 */
#include "app/arguments.hpp"

#include <string_view>

namespace app {

namespace {

// Within 79 columns: a line of 80 wraps on some terminals.
constexpr std::string_view Usage =
    "Usage: veroedit [-h | --help | -V | --version]\n"
    "\n"
    "Edits the inventory of Vero in the .gsv save files of the current folder:\n"
    "run it where the saves are. It lists them, asks for a file name (q quits)\n"
    "and a slot (1-4), shows the inventory and asks: a adds an item, c changes\n"
    "one, q quits. Every answer ends with Enter, and letters are taken in the\n"
    "case typed. A name that does not exist is created as a new, empty file.\n"
    "Every change is written into the file at once; there is no undo, so keep a\n"
    "copy of the save.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version, the copyright and the licence and exit\n"
    "\n"
    "Answers are edited with Left/Right, Home/End, Backspace, Del, Ins (insert or\n"
    "overwrite), Esc (erase); Ctrl-C stops the program.\n"
    "\n"
    "Scripted use: with standard input redirected each line answers one question,\n"
    "for example  printf 'sample.gsv\\n1\\na\\nd\\n17\\nq\\n' | veroedit > session.log\n"
    "\n"
    "More in the manual: man veroedit\n";

// The macros are joined to the neighbouring text at compile time, so the build must define both as
// string literals.
constexpr std::string_view Version =
    "veroedit " VEROEDIT_VERSION "\n"
    "Copyright " VEROEDIT_COPYRIGHT_YEARS " the veroedit authors.\n"
    "MIT licence: free to use, change and share, with no warranty.\n";

} // namespace

// Expects the arguments without the program's name; with it included, every start would be
// refused.
std::optional<ArgumentsEnd> handle_arguments(std::span<const char* const> args) {
    if (args.empty()) return std::nullopt;
    // One argument at most: with more, the first that is not understood is named.
    std::string_view first = args[0];
    // "--help x" names x, since the first argument was understood; "x --help" names x too, as the
    // first one already fails. "--help --version" is refused over "--version".
    std::string_view refused = first;
    const bool help = first == "--help" || first == "-h";
    const bool version = first == "--version" || first == "-V";
    if ((help || version) && args.size() > 1)
        refused = args[1];
    else if (help)
        return ArgumentsEnd{0, std::string(Usage), {}};
    else if (version)
        return ArgumentsEnd{0, std::string(Version), {}};
    // Status 2 sets a refusal apart from the 0 of help and version, and standard output stays
    // empty.
    return ArgumentsEnd{2,
                        {},
                        "veroedit: unknown argument '" + std::string(refused) +
                            "' (see 'veroedit --help')\n"};
}

} // namespace app
