#pragma once

// The texts of command-line errors, kept in one place.

#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace tarnwick::cli::messages {

std::string UnknownCommand(std::string_view word, std::string_view commandPath,
                           const std::vector<std::string>& suggestions = {});
std::string UnknownFlag(std::string_view name);
std::string UnknownShorthand(char letter, std::string_view wordWithoutDash);
std::string FlagNeedsArgument(std::string_view word);
std::string BadFlagSyntax(std::string_view word);
std::string InvalidArgument(std::string_view value, std::string_view flagDisplay, std::string_view reason);
std::string RequiredFlagsNotSet(const std::vector<std::string>& names);
SafeText UnknownHelpTopic(const std::vector<std::string>& words);
SafeText RunHelpForUsage(std::string_view rootName);

}  // namespace tarnwick::cli::messages
