// Build-time generator of tarnwick's shell completion scripts and manual page.
// Both come from the command tree the program itself runs on, so what is
// packaged says exactly what `tarnwick completion <shell>` and --help say.
//
//   tarnwick_docgen <output directory> <version> <release date, YYYY-MM-DD>
//
// writes tarnwick.bash, _tarnwick (zsh), tarnwick.fish, tarnwick.ps1 and tarnwick.1.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/completion_scripts.h"
#include "cli/man_page.h"
#include "commands/root.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

cli::ManPageInfo PageInfo(const std::string& version, const std::string& date) {
  return {
      .source = "tarnwick " + version,
      .date = date,
      .sections =
          {
              {.heading = "Exit status",
               .intro = "",
               .items = {{"0", "A finished run, a planned stop (nothing to restore, a dry run), or help."},
                         {"1",
                          "A bad command line, or a failed step, reported on standard error by one line that "
                          "begins with the cross mark (U+2716). restore-agents --execute goes on after an agent "
                          "that could not be restored and reports it on such a line; the run then ends with 1 "
                          "when any listed agent was not restored (it failed, or was not attempted after the "
                          "run stopped)."},
                         {"130, 143",
                          "restore-agents --execute was interrupted by SIGINT (Ctrl-C) or SIGTERM: it sent no "
                          "further request, reported what each agent got, and ended with 128 plus the signal's "
                          "number."},
                         {"129, 130, 131, 143",
                          "theme update was interrupted by SIGHUP, SIGINT, SIGQUIT or SIGTERM while it wrote "
                          "the new archive: the half-written file was removed, and the program ended by the "
                          "signal itself, which a shell reports as 128 plus its number. At any other moment an "
                          "interruption ends the program at once, as the signal does by default."}}},
              {.heading = "Environment",
               .intro = "",
               .items = {{"TARNWICK_DUNMOOR_PASSWORD, TARNWICK_ORACLE_PASSWORD",
                          "The passwords of restore-agents when neither the flag nor its -file flag gives them. "
                          "Both are removed from the environment once read, so no program that tarnwick starts "
                          "inherits them."},
                         {"JAVA_HOME",
                          "theme update runs $JAVA_HOME/bin/jar when it is set, else the jar "
                          "tool found on PATH. The jar tool comes with a JDK "
                          "(Debian: default-jdk-headless)."},
                         {"PATH", "Where the jar tool is looked for when JAVA_HOME is not set."},
                         {"TMPDIR",
                          "Where theme update makes its three temporary directories, named "
                          "dunmoor-dedicated followed by a number, which it keeps; /tmp when "
                          "unset."},
                         {"LD_LIBRARY_PATH",
                          "Where restore-agents finds libclntsh.so of Oracle Instant "
                          "Client (19c or later, Basic or Basic Light), which it loads "
                          "when it sends its first statement to the database. See "
                          "/usr/share/doc/tarnwick/docs/oracle.md."},
                         {"http_proxy, https_proxy, no_proxy",
                          "The proxy for restore-agents' calls to the Dunmoor API, as libcurl reads "
                          "them: http_proxy for http:// URLs (only in lower case), https_proxy or "
                          "HTTPS_PROXY for https:// URLs, and no_proxy (or NO_PROXY) for the hosts "
                          "reached directly."},
                         {"LC_CTYPE, LC_ALL, LANG",
                          "The character set in which an international host name in --dunmoor-url "
                          "is converted for the resolver; output is UTF-8 whatever the locale."}}},
              {.heading = "Files",
               .intro = "",
               .items = {{"<--log-file>",
                          "The record restore-agents --execute appends to: one JSON line for the "
                          "run's start, for each undelete and assignment request and for its end. "
                          "Created readable and writable by its owner only; an existing file keeps "
                          "its permissions."},
                         {"<--jar-path>.modified.zip",
                          "The new distribution that theme update writes beside the given one. It "
                          "is written under a temporary name in the same directory and takes this "
                          "name only when complete; an earlier file of this name is replaced then."},
                         {"$TMPDIR/dunmoor-dedicated<number>",
                          "The three working directories of theme update: the unpacked "
                          "distribution, dunmoor.jar and the frontend jar, the last being the one "
                          "to edit. A plain theme update keeps them. A run with --apply removes "
                          "them at its end, unless a step failed: the failure line then names "
                          "them. theme export unpacks into one such directory of its own and "
                          "always removes it."}}},
              {.heading = "Examples",
               .intro = "List the agents that lost their application in the last 24 hours (a dry run):\n"
                        "\ttarnwick restore-agents --hours 24 --oracle-host db.example.com "
                        "--oracle-user reader --oracle-password '...' --oracle-service-name ORCL "
                        "--dunmoor-url https://dunmoor.example.com --dunmoor-username admin "
                        "--dunmoor-password '...'\n"
                        "\n"
                        "Put them back into their applications: the same command with --execute.\n"
                        "\ttarnwick restore-agents --hours 24 ... --execute\n"
                        "\n"
                        "Keep the passwords off the command line: from a private file, standard input, the "
                        "environment, or a prompt at the terminal when none of these gives one:\n"
                        "\ttarnwick restore-agents ... --oracle-password-file ~/.config/tarnwick/oracle.pw "
                        "--dunmoor-password-file -\n"
                        "\tTARNWICK_DUNMOOR_PASSWORD=... TARNWICK_ORACLE_PASSWORD=... tarnwick restore-agents ...\n"
                        "\n"
                        "Trust a private CA for the server: --cacert ca.pem (not on Windows).\n"
                        "\n"
                        "Review the list as JSON, then restore two of its agents and keep a record:\n"
                        "\ttarnwick restore-agents --hours 24 ... --output json > review.json\n"
                        "\ttarnwick restore-agents --hours 24 ... --only 101,102 --execute "
                        "--log-file restore-agents.log\n"
                        "\n"
                        "Edit the frontend of a distribution by hand, then press Enter:\n"
                        "\ttarnwick theme update --jar-path dunmoor-dedicated-4.2.0.zip\n"
                        "\n"
                        "Keep the theme as a folder, see what applying it to the next release would do, "
                        "then apply it without the wait:\n"
                        "\ttarnwick theme export --jar-path dunmoor-dedicated-4.2.0.zip --to my-theme\n"
                        "\ttarnwick theme update --jar-path dunmoor-dedicated-4.3.0.zip --apply my-theme --dry-run\n"
                        "\ttarnwick theme update --jar-path dunmoor-dedicated-4.3.0.zip --apply my-theme\n"
                        "\n"
                        "After merging a conflict by hand, record that the theme now derives from 4.3.0:\n"
                        "\ttarnwick theme rebase --jar-path dunmoor-dedicated-4.3.0.zip my-theme\n"
                        "\n"
                        "Each theme update writes the new distribution beside the given one, for example "
                        "dunmoor-dedicated-4.3.0.zip.modified.zip.",
               .items = {}},
              {.heading = "See also",
               .intro = "jar(1), and the README and guides in /usr/share/doc/tarnwick.",
               .items = {}},
          },
      // The help line says ".jar file", and users have given the jar inside
      // the distribution.
      .flagNotes = {{.command = "tarnwick theme update",
                     .flag = "jar-path",
                     .text = "Give the Dunmoor Dedicated distribution, the .zip file such as "
                             "dunmoor-dedicated-4.2.0.zip, not the dunmoor.jar inside it. The new "
                             "distribution is written beside it, named by the same path followed by "
                             ".modified.zip."}},
  };
}

// Reports its own failure and returns false, so the caller only has to stop.
bool Write(const fs::path& path, const std::string& text) {
  // Binary mode keeps line feeds as they are on Windows too, and truncation removes the rest of a
  // longer file from an earlier build.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so an error such as a full disk may show only now. Checking the
  // stream afterwards covers opening, writing and closing at once.
  out.close();
  if (!out) {
    std::fprintf(stderr, "tarnwick_docgen: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tarnwick_docgen <output directory> <version> <release date>\n");
    return 1;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "tarnwick_docgen: cannot create %s: %s\n", dir.string().c_str(), ec.message().c_str());
    return 1;
  }

  // The tree a run sees, help and completion included.
  auto root = commands::NewRootCommand();
  const std::string name = root->Name();

  struct Output {
    std::string file;
    std::string text;
  };
  const std::vector<Output> outputs = {
      {name + ".bash", cli::BashCompletionScript(name, true)},
      {"_" + name, cli::ZshCompletionScript(name, true)},
      {name + ".fish", cli::FishCompletionScript(name, true)},
      {name + ".ps1", cli::PowerShellCompletionScript(name, true)},
      {name + ".1", cli::ManPage(*root, PageInfo(argv[2], argv[3]))},
  };
  for (const Output& output : outputs)
    if (!Write(dir / output.file, output.text)) return 1;
  return 0;
}
