// Build-time generator of tarnwick's shell completion scripts and manual page.
// Both come from the command tree the program itself runs on, so what is
// packaged says exactly what `tarnwick completion <shell>` and --help say.
//
//   tarnwick_docgen <output directory> <version>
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

// Supplies the parts of the manual page that are written by hand, to go with what ManPage takes
// from the command tree. Only the version varies. These texts describe how the commands behave, so
// a change to exit statuses, environment variables or the output name has to be repeated here.
cli::ManPageInfo PageInfo(const std::string& version) {
  // Designated initialisers must follow the order in which the members are declared, so entries
  // can't be moved around freely.
  return {
      .source = "tarnwick " + version,
      .sections =
          {
              {.heading = "Exit status",
               .intro = "",
               .items = {{"0", "A finished run, a planned stop (nothing to restore, a dry run), or help."},
                         {"1",
                          "Any error: a bad command line, or a failed step, reported on standard "
                          "error by one line that begins with the cross mark (U+2716). A failed "
                          "restore of one agent is reported and the run goes on."}}},
              {.heading = "Environment",
               .intro = "",
               .items = {{"JAVA_HOME",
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
                          "/usr/share/doc/tarnwick/oracle.md."}}},
              {.heading = "See also", .intro = "jar(1), and the guides in /usr/share/doc/tarnwick.", .items = {}},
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
  // argc counts the program name, so 3 means exactly two arguments.
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarnwick_docgen <output directory> <version>\n");
    return 1;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The error code is tested and not the return value, which is also false when the directory
  // already exists.
  if (ec) {
    std::fprintf(stderr, "tarnwick_docgen: cannot create %s: %s\n", dir.string().c_str(), ec.message().c_str());
    return 1;
  }

  // The tree a run sees, help and completion included.
  auto root = commands::NewRootCommand();
  // File names and scripts both take the name from the tree, so they stay in step if the root
  // command is renamed.
  const std::string name = root->Name();

  struct Output {
    std::string file;
    std::string text;
  };
  // All texts are generated before the first file is written. The leading underscore follows zsh's
  // convention for naming completion functions.
  const std::vector<Output> outputs = {
      {name + ".bash", cli::BashCompletionScript(name, true)},
      {"_" + name, cli::ZshCompletionScript(name, true)},
      {name + ".fish", cli::FishCompletionScript(name, true)},
      {name + ".ps1", cli::PowerShellCompletionScript(name, true)},
      {name + ".1", cli::ManPage(*root, PageInfo(argv[2]))},
  };
  // Stops at the first file that can't be written and exits with 1, so a build can notice; files
  // written before it stay in place.
  for (const Output& output : outputs)
    if (!Write(dir / output.file, output.text)) return 1;
  return 0;
}
