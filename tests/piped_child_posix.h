#pragma once
// Starting a child with its standard streams on pipes, for the helpers that
// run programs under test.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

// The child and this process's ends of its standard input, output and error.
struct PipedChild {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

struct PipedChildOptions {
  // Variables to set (or, with nullopt, to remove) on top of this process's environment.
  std::map<std::string, std::optional<std::string>> env;
  std::filesystem::path workDir;  // empty: the current directory
  // Starts the child with the default SIGPIPE action, as a shell would, even
  // when this process ignores it.
  bool defaultSigpipe = false;
};

// Starts the program with the arguments (argv[0] is added); throws when it
// cannot be started.
PipedChild StartPipedChild(const std::string& program, const std::vector<std::string>& args,
                           const PipedChildOptions& options);

}  // namespace tarnwick::testing
