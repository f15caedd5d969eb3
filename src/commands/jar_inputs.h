#pragma once
// What the jar tool is given in a theme update, looked at before it starts:
// the tool follows links and opens pipes, so only directories and regular
// files may stand where it reads; and it only adds and replaces, so a file
// removed from the frontend directory stays in the jar.

#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/error.h"

namespace tarnwick::commands {

// Refuses a symbolic link, named pipe, socket or device at path, at any
// element between base and path, or anywhere below path when it is a
// directory, naming it as the repack does: "open('<path>'): is a symbolic
// link". path lies below base, which is trusted. Nothing at path (or on the
// way to it) passes: the jar tool then names what it misses.
Result<void> CheckJarToolReads(const std::string& base, const std::string& path);

// The files of the frontend jar below public/ and templates/, as recorded by
// its extraction into frontendDir, that are no longer there, sorted.
std::vector<std::string> DeletedFrontendFiles(const archive::MetadataMap& frontend, const std::string& frontendDir);

}  // namespace tarnwick::commands
