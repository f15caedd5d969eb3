#pragma once

#include <string>
#include <string_view>

namespace tarnwick::cli {

// Completion scripts for the program `name`. They ask the program itself for
// candidates through the hidden request command.
std::string BashCompletionScript(std::string_view name, bool descriptions);
std::string ZshCompletionScript(std::string_view name, bool descriptions);
std::string FishCompletionScript(std::string_view name, bool descriptions);
std::string PowerShellCompletionScript(std::string_view name, bool descriptions);

}  // namespace tarnwick::cli
