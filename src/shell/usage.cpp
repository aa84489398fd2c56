// The texts of --help and --version.
#include "shell/usage.h"

#include <string_view>

#include "common/console.h"
#include "shell/exit_status.h"

namespace zuvok {
namespace {

// Holds the help and version texts as constants and writes either one whole to the output, without
// touching the data files. Adjacent literals join into one string, so each line needs its own \n,
// and the lines stay within 80 columns. The text repeats rules that other code carries out, such
// as status 1 when --show finds no answer, so a change of behaviour there needs a matching change
// here.
constexpr std::string_view kUsage =
    "Usage: zuvok [-n] [--no-edit] [-C DIR]\n"
    "       zuvok [-C DIR] --init\n"
    "       zuvok [-C DIR] --learn [FILE...]\n"
    "       zuvok [-C DIR] --forget SENTENCE\n"
    "       zuvok [-C DIR] --stats\n"
    "       zuvok [-C DIR] --show WORD\n"
    "       zuvok --help | --version\n"
    "\n"
    "Converses in Slovak (without diacritics), learns every line typed and\n"
    "answers with sentences that its users once typed.\n"
    "\n"
    "The program's own texts, in English:\n"
    "  Kto ma to budi ?               Who is waking me up? (type your name; it\n"
    "                                 stands in every prompt, \"NAME >\")\n"
    "  Fakt chces vymazat databazu ?  Do you really want to erase the database?\n"
    "                                 (ano or a, yes, erases; anything else not)\n"
    "  Esteze tak :-)                 Just as well :-) (nothing was erased)\n"
    "Pendrisk, Vantrel, Dovi, ORNA and Zuvok are the program's own speakers:\n"
    "it answers under one of them, drawn at random (\"Dovi >...\").\n"
    "\n"
    "Command words, each a whole line of the conversation:\n"
    "  q           quit\n"
    "  debug on    trace the dictionary lines read and the sentences stored\n"
    "  debug off   stop tracing\n"
    "  credits     print the author line and the contact address\n"
    "  rewrite     empty the data files, after the answer ano or a\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR  work in DIR, as if started there\n"
    "  -n, --no-learn       converse as usual, but store nothing\n"
    "      --no-edit        converse without line editing at a terminal\n"
    "      --init           make the data files that are missing, empty and\n"
    "                       readable by their owner only (mode 0600)\n"
    "      --learn [FILE...]\n"
    "                       learn every line of each FILE, or of standard input,\n"
    "                       as if typed in a conversation, printing no replies\n"
    "                       (--learn=FILE names the first FILE)\n"
    "      --forget=SENTENCE\n"
    "                       remove every stored answer that is exactly SENTENCE\n"
    "      --stats          count the words, key lines and answers stored, and\n"
    "                       show the ten words with the most answers\n"
    "      --show=WORD      show the kind of WORD and its answers, newest first\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "-C goes with every option, and -n with --no-edit; no other two go\n"
    "together; --help and --version win over every other option. An argument\n"
    "that is no option is a FILE of --learn, wherever it stands; -- ends the\n"
    "options, so that a FILE after it may start with -.\n"
    "\n"
    "Files, in the current directory or DIR:\n"
    "  dicdt.dat  the dictionary of learned words\n"
    "  zuvok.dat  the knowledge file, the sentences stored for each word\n"
    "  zaloz.dat  the lock of the data files, always empty\n"
    "  temp.dat   a name the program keeps for itself\n"
    "\n"
    "Exit status: 0 when done, 1 when it failed (or --forget or --show found no\n"
    "answer), 2 for a command line that is not understood.\n"
    "See zuvok(1) for the whole story.\n";

// ZUVOK_VERSION must be a macro that expands to a string literal, because it is joined with its
// neighbours at compile time; a number or a variable would not compile. Defined as "1.2", it makes
// the first line "zuvok 1.2". The space before the macro name matters too: without it the name
// would be read as a suffix of the literal.
constexpr std::string_view kVersion = "zuvok " ZUVOK_VERSION
                                      "\n"
                                      "Copyright (C) 2026 Zuvok developers\n"
                                      "License MIT: <https://opensource.org/licenses/MIT>\n"
                                      "This is free software: you are free to change and redistribute it.\n"
                                      "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

int ShowUsage() {
  // The text already ends in a newline, so it goes through WriteOut rather than WriteOutLine.
  WriteOut(kUsage);
  // The result is what StatusAfterOutput makes of 0, asked for once the text has been handed over,
  // and not a plain 0.
  return StatusAfterOutput(0);
}

// Works in the same order as ShowUsage. The version is fixed when the program is built, so nothing
// is looked up at run time and the answer does not depend on the current directory.
int ShowVersion() {
  WriteOut(kVersion);
  return StatusAfterOutput(0);
}

}  // namespace zuvok
