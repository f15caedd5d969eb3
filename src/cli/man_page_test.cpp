#include "cli/man_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace tarnwick::cli {
namespace {

int Nothing(Command&, std::span<const std::string>, Console&) { return 0; }

// A small tree with each kind of command help treats differently: runnable,
// a group, a hidden one, an empty group, and help itself.
struct Tree {
  std::int64_t count = 0;
  std::string path;
  bool force = false;
  Command root{"prog", "Does things."};

  Tree() {
    auto& run = root.AddCommand(std::make_unique<Command>(
        "run", "Run it", "Runs it.\nAs root, too.\n\nFor example:\n\tprog run --path 'C:\\dir'\n", Nothing));
    run.AddIntFlag(count, "count", 3, "How many.");
    run.AddStringFlag(path, "path", "", ".zip file to read, e.g. '-'.");
    run.MarkRequired("path");
    run.AddBoolFlag(force, "force", false, "Overwrite.", 'f');
    auto& group = root.AddCommand(std::make_unique<Command>("group", "A group"));
    group.AddCommand(std::make_unique<Command>("leaf", "A leaf", "", Nothing));
    root.AddCommand(std::make_unique<Command>("empty", "Nothing to run"));
    root.AddCommand(std::make_unique<Command>("secret", "Hidden", "", Nothing)).hidden = true;
    root.AddCommand(std::make_unique<Command>("help [command]", "Help about any command", "", Nothing)).isHelpCommand =
        true;
  }
};

// One whole page, compared line by line: its length is the page's.
TEST(ManPage, CommandsFlagsAndEscapes) {
  Tree tree;
  ManPageInfo info{
      .source = "prog 1.2.3",
      .date = "2026-12-16",
      .sections = {{.heading = "Environment", .intro = "", .items = {{"JAVA_HOME", "Where the jar\\bin lives."}}},
                   {.heading = "See also", .intro = "jar(1)", .items = {}}},
      // A note goes under its own command's flag only.
      .flagNotes = {{.command = "prog run", .flag = "path", .text = ".zip, not .jar."},
                    {.command = "prog group leaf", .flag = "path", .text = "Not shown."}}};
  EXPECT_EQ(ManPage(tree.root, info),
            ".TH PROG 1 \"2026\\-12\\-16\" \"prog 1.2.3\" \"User Commands\"\n"
            ".SH NAME\n"
            "prog \\- Does things.\n"
            ".SH SYNOPSIS\n"
            ".nf\n"
            "\\fBprog\\fR \\fIcommand\\fR [\\fIflags\\fR]\n"
            "\\fBprog group leaf\\fR [\\fIflags\\fR]\n"
            "\\fBprog help\\fR [command] [\\fIflags\\fR]\n"
            "\\fBprog run\\fR [\\fIflags\\fR]\n"
            ".fi\n"
            ".SH DESCRIPTION\n"
            "Does things.\n"
            ".SH FLAGS\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for prog\n"
            ".SH COMMANDS\n"
            ".SS \"prog group\"\n"
            "A group\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for group\n"
            ".SS \"prog group leaf\"\n"
            "A leaf\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for leaf\n"
            ".SS \"prog help\"\n"
            "Help about any command\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for help\n"
            ".SS \"prog run\"\n"
            "Runs it.\n"
            "As root, too.\n"
            ".PP\n"
            "For example:\n"
            ".RS 4\n"
            ".nf\n"
            "prog run \\-\\-path 'C:\\edir'\n"
            ".fi\n"
            ".RE\n"
            ".TP\n"
            "\\fB\\-\\-count\\fR \\fIint\\fR\n"
            "How many. (default 3)\n"
            ".TP\n"
            "\\fB\\-f\\fR, \\fB\\-\\-force\\fR\n"
            "Overwrite.\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for run\n"
            ".TP\n"
            "\\fB\\-\\-path\\fR \\fIstring\\fR\n"
            "\\&.zip file to read, e.g. '\\-'. (required)\n"
            ".IP\n"
            "\\&.zip, not .jar.\n"
            ".SH ENVIRONMENT\n"
            ".TP\n"
            "\\fBJAVA_HOME\\fR\n"
            "Where the jar\\ebin lives.\n"
            ".SH SEE ALSO\n"
            "jar(1)\n");
}

}  // namespace
}  // namespace tarnwick::cli
