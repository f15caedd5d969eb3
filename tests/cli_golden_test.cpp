// The binary's command line, compared byte for byte: help of every command and
// every class of command-line error, with stream and exit status.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "test_util.h"

namespace tarnwick::testing {
namespace {

// Runs the built program with given arguments and requires its standard output, standard error and
// exit status to match fixed text exactly. The usage blocks defined first feed both the long help
// texts and the error builders, so a changed flag line alters the help and the error expectations
// together. Table rows go through Check, one program run per row, so rows do not depend on each
// other's order. The generated completion scripts are handled differently: they are only searched
// for the hidden command they call back.
const std::string kRootUsage = R"(Usage:
  tarnwick [command]

Available Commands:
  completion     Generate the autocompletion script for the specified shell
  help           Help about any command
  restore-agents Restore unassigned and deleted Agents in Dunmoor.
  theme          Manage visual theme for Dunmoor Dedicated.

Flags:
  -h, --help      help for tarnwick
  -v, --version   version for tarnwick

Use "tarnwick [command] --help" for more information about a command.
)";

// The version the build configuration gives, and the commit when it knew it.
const std::string kVersionLine =
    std::string("tarnwick version ") + TARNWICK_EXPECTED_VERSION +
    (std::string_view(TARNWICK_EXPECTED_COMMIT).empty() ? std::string()
                                                        : std::string(" (commit ") + TARNWICK_EXPECTED_COMMIT + ")") +
    "\n";

// Strings at namespace scope in one file are initialized from top to bottom, so a usage block has
// to stay above the help text that appends it. Moved below, it would be read before it is
// constructed.
const std::string kRootHelp = "CLI for managing Dunmoor and Brisolt Agents.\n\n" + kRootUsage;

// Flags are listed alphabetically, and the descriptions start three spaces after the longest
// entry, "--dunmoor-password-file string". A longer flag name therefore shifts the description
// column of every row. Defaults are shown for three flags only: numbers bare, as in (default 1),
// and the string quoted, as in (default "text").
const std::string kRestoreUsage = R"(Usage:
  tarnwick restore-agents [flags]

Flags:
      --cacert string                  PEM file of the certificates to trust for the Dunmoor API and an HTTPS proxy, instead of the system's.
      --dunmoor-password string        Password to authenticate with the Dunmoor API. Example: 'password'. Better kept off the command line: see --dunmoor-password-file.
      --dunmoor-password-file string   File whose first line is the Dunmoor password, readable by its owner only; '-' reads standard input.
      --dunmoor-url string             URL to the Dunmoor API. Example: 'https://dunmoor.example.com'.
      --dunmoor-username string        Username to authenticate with the Dunmoor API. Example: 'username'.
      --execute                        Without this flag, command will only lookup unassigned and deleted Agents and outputs information to the terminal. Acts like a dry-run.
  -h, --help                           help for restore-agents
      --hours int                      Number of hours to look back for unassigned and deleted agents. (default 1)
      --log-file string                With --execute, append a JSON record of each change made on the server, and of the run's start and end, to this file. Example: 'restore-agents.log'.
      --only string                    Restrict the run to these instance IDs among the agents found. Example: '101,102'.
      --oracle-host string             Host of the Oracle database. Example: 'hostname'.
      --oracle-password string         Password to connect to the Oracle database. Example: 'password'. Better kept off the command line: see --oracle-password-file.
      --oracle-password-file string    File whose first line is the Oracle password, readable by its owner only; '-' reads standard input.
      --oracle-port int                Port of the Oracle database. Example: '1521'. (default 1521)
      --oracle-service-name string     Service name of the Oracle database. Example: 'service_name'.
      --oracle-user string             Username to connect to the Oracle database. Example: 'username'.
      --output string                  Form of the report on standard output: 'text' or 'json' (one JSON document). (default "text")
)";

// Long help is the description, one blank line, then the usage block. Errors of the same command
// print the usage block alone, which is why the two are kept as separate strings.
const std::string kRestoreHelp =
    "Restore unassigned and deleted Agents in Dunmoor.\nDunmoor User credentials should be for the Admin "
    "user.\n\nEach password is taken from the first of: its flag; its -file flag; the environment variable\n"
    "TARNWICK_DUNMOOR_PASSWORD or TARNWICK_ORACLE_PASSWORD; a prompt, when standard input is a terminal.\n\n" +
    kRestoreUsage;

// Kept in one piece, since the cases below expect this text only as a whole on standard output,
// never its usage part inside an error.
const std::string kThemeHelp = R"(Manage visual theme for Dunmoor Dedicated. See available subcommands.

Usage:
  tarnwick theme [command]

Available Commands:
  export      Export visual theme of Dunmoor Dedicated.
  rebase      Move a kept theme's base to another release.
  update      Update visual theme for Dunmoor Dedicated.

Flags:
  -h, --help   help for theme

Use "tarnwick theme [command] --help" for more information about a command.
)";

// Also the middle part of the error expected when --jar-path is missing. The raw literal starts
// right after the parenthesis and ends with a newline; both matter, because the comparison is byte
// for byte.
const std::string kUpdateUsage = R"(Usage:
  tarnwick theme update [flags]

Flags:
      --apply string      Directory with public and templates to apply instead of waiting for edits
      --dry-run           With --apply: list what it would do with each file, and write nothing
      --force             With --apply: apply the theme's file where the release changed it too
  -h, --help              help for update
      --jar-path string   Path to Dunmoor .jar file
)";

// Adjacent literals are joined with nothing between them, so each piece must carry its own space
// at the break: "It works by " followed by "unzipping". A dropped space shows up as a mismatch in
// the help cases.
const std::string kUpdateHelp =
    "This command allows you to manually update the visual theme for Dunmoor Dedicated.\n\nIt works by "
    "unzipping the Dunmoor Dedicated .jar file, allowing you to modify its contents like CSS files and image "
    "assets. And then re-zipping it into a Dunmoor bundle.\n\nWith --apply, a directory kept from theme export "
    "takes the place of the edits. Where it holds theme-base.json, only the files you changed are applied; a file "
    "that the release changed too is a conflict, and the run stops before writing anything (--force applies "
    "yours). --dry-run lists what the apply would do.\n\n" +
    kUpdateUsage;

// Appears only as the tail of the rebase help; no error case below expects it by itself.
const std::string kRebaseUsage = R"(Usage:
  tarnwick theme rebase [flags]

Flags:
  -h, --help              help for rebase
      --init              Record a base for a theme directory that has none
      --jar-path string   Path to Dunmoor .jar file the theme now derives from
)";

const std::string kRebaseHelp =
    "This command records in the theme directory's theme-base.json that the theme now derives from the given "
    "Dunmoor Dedicated .zip file: do it once you have merged the changes of that release into the theme, after "
    "theme update --apply stopped at a conflict. Each file you changed gets that release's version as its base; a "
    "file you never changed keeps its base, so the release's own version of it stays at the next apply. Only "
    "theme-base.json is written, in one step.\n\nA directory without theme-base.json is refused, unless --init is "
    "given: the base is then recorded for the first time, the files that differ from the release counting as "
    "yours.\n\n" +
    kRebaseUsage;

// Both --jar-path and --to are required here, though the usage text does not mark them. The error
// cases show it: with neither given both names are listed, and with --to alone only "jar-path" is.
const std::string kExportUsage = R"(Usage:
  tarnwick theme export [flags]

Flags:
  -h, --help              help for export
      --jar-path string   Path to Dunmoor .jar file
      --to string         Directory to export public and templates to; must not exist or be empty
)";

// The sample command line sits on its own line behind a tab, which is part of the expected bytes.
const std::string kExportHelp =
    "This command writes the frontend files of a Dunmoor Dedicated .zip file, its public and templates folders, "
    "into a new directory, keeping their modification times.\n\nKeep that directory, in version control for "
    "instance, change its files, and apply it to this or any later release without waiting for edits:\n"
    "\ttarnwick theme update --jar-path <Dunmoor Dedicated .zip file> --apply <directory>\n\nThe directory also "
    "gets theme-base.json, the release it came from and the SHA-256 of each file as exported: an apply leaves the "
    "release's version of every file you did not change, so the vendor's changes to them survive.\n\n" +
    kExportUsage;

// Expected when completion is run without naming a shell: that counts as a request for help, with
// status 0, and not as an error.
const std::string kCompletionHelp = R"(Generate the autocompletion script for tarnwick for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  tarnwick completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

Use "tarnwick completion [command] --help" for more information about a command.
)";

// Used for the error about a surplus argument, where the usage printed is that of the innermost
// command selected, "completion bash", and not the one of its parent.
const std::string kBashUsage = R"(Usage:
  tarnwick completion bash [flags]

Flags:
  -h, --help              help for bash
      --no-descriptions   disable completion descriptions
)";

const std::string kHelpHelp = R"(Help provides help for any command in the application.
Simply type tarnwick help [path to command] for full details.

Usage:
  tarnwick help [flags]

Flags:
  -h, --help   help for help
)";

// One entry for each of the seven names in the "required flag(s)" error below. With all of them
// present, a bad value elsewhere on the line is the only thing left to complain about. The values
// are placeholders, as these runs are expected to stop while the command line is being parsed.
const std::vector<std::string> kAllRequired = {"--oracle-host=h",
                                               "--oracle-user=u",
                                               "--oracle-password=p",
                                               "--oracle-service-name=s",
                                               "--dunmoor-url=http://127.0.0.1:9",
                                               "--dunmoor-username=u",
                                               "--dunmoor-password=p"};

// One run of the program and what it must produce. Rows are filled by position, so the order of
// the fields is part of every table below.
struct Case {
  // The arguments after the program's name; an empty list is a bare "tarnwick".
  std::vector<std::string> args;
  std::string out;
  // Compared even when empty, so a successful case also proves that nothing was written to
  // standard error.
  std::string err;
  int status;
};

// Stderr of a command-line error reported with the selected command's usage.
std::string FlagError(const std::string& message, const std::string& usage) {
  // The message appears twice, before and after the usage. The usage already ends with a newline,
  // so the extra one leaves a blank line ahead of the closing line, which starts with U+2716
  // written as its UTF-8 character.
  return "Error: " + message + "\n" + usage + "\n" + "\u2716 Error running the command: " + message + "\n";
}

// Stderr when no command could be selected: a hint to run the help replaces the usage block.
std::string CommandError(const std::string& message) {
  // A message with a suggestion ends in a newline itself. For "restore" this gives the line with
  // "restore-agents", a blank line, then the "Run" hint, and a second newline at the very end of
  // the output.
  return "Error: " + message + "\nRun 'tarnwick --help' for usage.\n\u2716 Error running the command: " + message +
         "\n";
}

// Runs one case and compares all three results. The checks do not abort, so one run of the suite
// reports each differing stream of each failing row.
void Check(const Case& c) {
  // A password variable of the shell that runs the suite would count as the
  // flag given.
  ProcessOptions options;
  // Without this, the bare "restore-agents" case would list fewer missing flags on a machine where
  // either variable is set.
  options.env = {{"TARNWICK_DUNMOOR_PASSWORD", std::nullopt}, {"TARNWICK_ORACLE_PASSWORD", std::nullopt}};
  ProcessResult r = RunTarnwick(c.args, options);
  // Names the row in a failure message. Brackets make empty words and spaces visible: "help" and
  // "a" become " [help] [a]", and an empty argument shows as " []".
  std::string label;
  for (const auto& a : c.args) label += " [" + a + "]";
  EXPECT_EQ(r.out, c.out) << label;
  EXPECT_EQ(r.err, c.err) << label;
  EXPECT_EQ(r.status, c.status) << label;
}

TEST(CliGolden, HelpOfEveryCommand) {
  // Three rows fix less obvious rules. A bad --hours value wins over an earlier -h, so the whole
  // line is parsed before help is shown. An unknown help topic goes to standard error, yet the
  // status stays 0. Topic words are put in backquotes, except that a word holding a backquote gets
  // double quotes, as with b`c. An unknown word after "theme" prints that command's help, whereas
  // at the top level it is an error.
  const Case cases[] = {
      {{}, kRootHelp, "", 0},
      {{"--help"}, kRootHelp, "", 0},
      {{"-h"}, kRootHelp, "", 0},
      {{"help"}, kRootHelp, "", 0},
      {{"restore-agents", "--help"}, kRestoreHelp, "", 0},  // required flags not enforced
      {{"restore-agents", "-h", "--hours=abc"},
       "",
       FlagError("invalid argument \"abc\" for \"--hours\" flag: not a whole number", kRestoreUsage),
       1},
      {{"help", "restore-agents"}, kRestoreHelp, "", 0},
      {{"theme"}, kThemeHelp, "", 0},
      {{"theme", "nonsense"}, kThemeHelp, "", 0},
      {{"help", "theme"}, kThemeHelp, "", 0},
      {{"theme", "update", "--help"}, kUpdateHelp, "", 0},
      {{"help", "theme", "update"}, kUpdateHelp, "", 0},
      {{"theme", "export", "--help"}, kExportHelp, "", 0},
      {{"help", "theme", "export"}, kExportHelp, "", 0},
      {{"theme", "rebase", "--help"}, kRebaseHelp, "", 0},
      {{"completion"}, kCompletionHelp, "", 0},
      {{"help", "help"}, kHelpHelp, "", 0},
      {{"help", "nonsense"}, "", "Unknown help topic [`nonsense`]\n" + kRootUsage, 0},
      {{"help", "a", "b`c"}, "", "Unknown help topic [`a` \"b`c\"]\n" + kRootUsage, 0},
      {{"--version"}, kVersionLine, "", 0},
      {{"-v"}, kVersionLine, "", 0},
      {{"--version", "--help"}, kRootHelp, "", 0},  // help first, as cobra
  };
  for (const Case& c : cases) Check(c);
}

TEST(CliGolden, CommandLineErrors) {
  // The suggestion is part of the message, so it turns up in both places where CommandError
  // repeats it.
  const std::string restoreHint = "\n\nDid you mean this?\n\trestore-agents\n";
  // Wraps the flags under test into an otherwise complete command: {"--hours", "abc"} becomes
  // restore-agents --hours abc --oracle-host=h and so on. The list is taken by value, so it can be
  // extended in place and returned.
  auto withRequired = [](std::vector<std::string> args) {
    args.insert(args.begin(), "restore-agents");
    args.insert(args.end(), kAllRequired.begin(), kAllRequired.end());
    return args;
  };
  // Every row expects empty standard output and status 1. An empty value still counts as given:
  // with --oracle-host= and --oracle-user "" the missing list shrinks from seven names to five. A
  // lone "--" ends the flags, so the --jar-path=x behind it is a plain argument and the flag is
  // still missing. "Theme" gets a suggestion despite its case, but "update" gets none, being a
  // command below "theme" and not at the top level.
  const Case cases[] = {
      {{"restore"}, "", CommandError("unknown command \"restore\" for \"tarnwick\"" + restoreHint), 1},
      {{"Theme"}, "", CommandError("unknown command \"Theme\" for \"tarnwick\"\n\nDid you mean this?\n\ttheme\n"), 1},
      {{"update"}, "", CommandError("unknown command \"update\" for \"tarnwick\""), 1},
      {{"hlep"}, "", CommandError("unknown command \"hlep\" for \"tarnwick\""), 1},  // help is never suggested
      {{"a\"b"}, "", CommandError("unknown command \"a\\\"b\" for \"tarnwick\""), 1},
      {{"restore-agents", "--version"}, "", FlagError("unknown flag: --version", kRestoreUsage), 1},
      {{"restore-agents", "-x"}, "", FlagError("unknown shorthand flag: 'x' in -x", kRestoreUsage), 1},
      {{"restore-agents", "-hx"}, "", FlagError("unknown shorthand flag: 'x' in -hx", kRestoreUsage), 1},
      {{"restore-agents", "--nope=1"}, "", FlagError("unknown flag: --nope", kRestoreUsage), 1},
      {{"restore-agents", "---hours"}, "", FlagError("bad flag syntax: ---hours", kRestoreUsage), 1},
      {{"restore-agents", "--=x"}, "", FlagError("bad flag syntax: --=x", kRestoreUsage), 1},
      {{"restore-agents", "--hours"}, "", FlagError("flag needs an argument: --hours", kRestoreUsage), 1},
      {withRequired({"--hours", "abc"}), "",
       FlagError("invalid argument \"abc\" for \"--hours\" flag: not a whole number", kRestoreUsage), 1},
      {withRequired({"--hours=99999999999999999999"}), "",
       FlagError("invalid argument \"99999999999999999999\" for \"--hours\" flag: out of the signed 64-bit range",
                 kRestoreUsage),
       1},
      {withRequired({"--execute=maybe"}), "",
       FlagError("invalid argument \"maybe\" for \"--execute\" flag: not a boolean (use true or false)", kRestoreUsage),
       1},
      {{"restore-agents", "--help=nope"},
       "",
       FlagError("invalid argument \"nope\" for \"-h, --help\" flag: not a boolean (use true or false)", kRestoreUsage),
       1},
      {{"restore-agents"},
       "",
       FlagError("required flag(s) \"dunmoor-password\", \"dunmoor-url\", \"dunmoor-username\", \"oracle-host\", "
                 "\"oracle-password\", \"oracle-service-name\", \"oracle-user\" not set",
                 kRestoreUsage),
       1},
      {{"restore-agents", "--oracle-host=", "--oracle-user", "", "--hours", "3"},
       "",
       FlagError("required flag(s) \"dunmoor-password\", \"dunmoor-url\", \"dunmoor-username\", "
                 "\"oracle-password\", \"oracle-service-name\" not set",
                 kRestoreUsage),
       1},
      {{"theme", "update"}, "", FlagError("required flag(s) \"jar-path\" not set", kUpdateUsage), 1},
      {{"theme", "update", "--", "--jar-path=x"},
       "",
       FlagError("required flag(s) \"jar-path\" not set", kUpdateUsage),
       1},
      {{"theme", "export"}, "", FlagError("required flag(s) \"jar-path\", \"to\" not set", kExportUsage), 1},
      {{"theme", "export", "--to", "t"}, "", FlagError("required flag(s) \"jar-path\" not set", kExportUsage), 1},
      {{"completion", "bash", "extra"},
       "",
       FlagError("unknown command \"extra\" for \"tarnwick completion bash\"", kBashUsage),
       1},
  };
  for (const Case& c : cases) Check(c);
}

// A word the operator typed is outside text: a control character in it is
// shown escaped in every command-line error, never sent to the terminal.
TEST(CliGolden, HostileWordsAreEscaped) {
  // In the arguments \x1b is a single escape byte; in the expected text the doubled backslash
  // makes it four visible characters. In the second row the value after "=" is dropped from the
  // message, so its \x07 does not appear at all. In the "-h" row the h is accepted, and the escape
  // byte is then read as the next one-letter flag.
  const Case cases[] = {
      {{"--ab\x1b[2Jcd"}, "", FlagError("unknown flag: --ab\\x1b[2Jcd", kRootUsage), 1},
      {{"--ab\x1b[2Jcd=\x07"}, "", FlagError("unknown flag: --ab\\x1b[2Jcd", kRootUsage), 1},
      {{"a\x1b[2J"}, "", CommandError("unknown command \"a\\x1b[2J\" for \"tarnwick\""), 1},
      {{"restore-agents", "-h\x1b[2J"},
       "",
       FlagError("unknown shorthand flag: '\\x1b' in -h\\x1b[2J", kRestoreUsage),
       1},
      {{"restore-agents", "---\x1b[2J\r\n"}, "", FlagError("bad flag syntax: ---\\x1b[2J\\r\\n", kRestoreUsage), 1},
  };
  for (const Case& c : cases) Check(c);
  // A Windows command line is UTF-16: bytes that are not UTF-8 cannot reach
  // the program there.
  if (HostPathFlavor() == PathFlavor::Posix)
    Check({{"completion", "bash", "\x9b\xc0"},
           "",
           FlagError("unknown command \"\\x9b\\xc0\" for \"tarnwick completion bash\"", kBashUsage),
           1});
}

// The last line of a completion reply says what the shell may offer besides
// the listed words: 4 nothing, 0 file names, 16 directory names only.
TEST(CliGolden, CompletionOffersDirectoriesForDirectoryFlags) {
  // The last argument is the word being completed, empty when nothing has been typed yet.
  // Candidates come first, one per line, then the number behind a colon. A flag's value yields no
  // candidates here, so those replies are the number alone, while "theme" lists its three
  // subcommands before ":4".
  const Case cases[] = {
      {{"__complete", "theme", "update", "--apply", ""}, ":16\n", "", 0},
      {{"__complete", "theme", "export", "--to", "th"}, ":16\n", "", 0},
      {{"__complete", "theme", "export", "--jar-path", ""}, ":0\n", "", 0},
      {{"__complete", "theme", "rebase", "--jar-path", ""}, ":0\n", "", 0},
      {{"__complete", "restore-agents", "--log-file", ""}, ":0\n", "", 0},
      {{"__complete", "restore-agents", "--cacert", ""}, ":0\n", "", 0},
      {{"__complete", "restore-agents", "--dunmoor-password-file", ""}, ":0\n", "", 0},
      {{"__complete", "restore-agents", "--oracle-password-file", "/run/"}, ":0\n", "", 0},
      {{"__complete", "restore-agents", "--oracle-password", ""}, ":4\n", "", 0},  // no file names for a password
      {{"__completeNoDesc", "theme", ""}, "export\nrebase\nupdate\n:4\n", "", 0},
  };
  for (const Case& c : cases) Check(c);
}

// Checks only that each script is produced and calls the right hidden command; the full text is
// not pinned, so scripts can change without an edit here.
TEST(CliGolden, CompletionScriptsAreWritten) {
  for (std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    ProcessResult with = RunTarnwick({"completion", shell});
    ProcessResult without = RunTarnwick({"completion", shell, "--no-descriptions"});
    EXPECT_EQ(with.status, 0) << shell;
    EXPECT_EQ(with.err, "") << shell;
    // The trailing space matters: "__complete " does not occur within "__completeNoDesc ", so a
    // script built without descriptions cannot pass for the one with them.
    EXPECT_NE(with.out.find("__complete "), std::string::npos) << shell;
    EXPECT_NE(without.out.find("__completeNoDesc "), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace tarnwick::testing
