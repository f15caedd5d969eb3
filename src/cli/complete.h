#pragma once

#include <span>
#include <string>

#include "cli/command.h"

namespace tarnwick::cli {

// Names of the hidden command that the completion scripts call:
//   tarnwick __complete <words before the cursor...> <word at the cursor>
// The reply is one candidate a line, "name" or "name<TAB>description", then a
// last line ":<directive>". Directive bit 4 asks the shell not to fall back to
// file names; 0 lets it (the value of a file-name flag); 16 asks for directory
// names only (the value of a directory flag).
inline constexpr const char* kCompleteCommand = "__complete";
inline constexpr const char* kCompleteNoDescCommand = "__completeNoDesc";
inline constexpr int kDirectiveDefault = 0;
inline constexpr int kDirectiveNoFileComp = 4;
inline constexpr int kDirectiveFilterDirs = 16;

std::string CompletionReply(Command& root, std::span<const std::string> words, bool descriptions);

}  // namespace tarnwick::cli
