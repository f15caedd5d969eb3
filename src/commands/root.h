#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "cli/command.h"
#include "platform/console.h"
#include "platform/process.h"

namespace tarnwick::commands {

// The command tree with restore-agents and theme update registered, each
// command's flag values holding their defaults: every tree has its own.
std::unique_ptr<cli::Command> NewRootCommand();

// Runs the command line of the process and returns when the selected run
// function returns; ends the process with status 1 on a command-line failure.
void Execute(int argc, char** argv);

// The same for the given arguments (without the program name), returning the
// exit status instead of ending the process. Run functions may still end it.
// hideSecrets, when given, is handed the parts of the arguments that the
// parser took as secret values, once parsing is over and before anything
// runs.
int ExecuteArgs(std::span<const std::string> args, Console& console,
                const std::function<void(std::span<const ArgumentRange>)>& hideSecrets = {});

}  // namespace tarnwick::commands
