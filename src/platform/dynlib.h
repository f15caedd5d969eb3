#pragma once

#include <memory>
#include <string>

#include "core/error.h"

namespace tarnwick {

// A shared library loaded into the process at run time, so that a program can
// use a library that may be missing on the machine (dlopen on POSIX,
// LoadLibrary on Windows).
class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;
  // The address of an exported symbol. The error carries the system's text,
  // which names the symbol.
  virtual Result<void*> Symbol(const std::string& name) const = 0;
};

// Loads a library by file name, searched where the system searches for
// libraries, or by path. The error is the system's text, naming the library.
// The library is unloaded when the object goes away.
Result<std::unique_ptr<DynamicLibrary>> LoadDynamicLibrary(const std::string& name);

// The environment variable that lists the directories searched for libraries:
// LD_LIBRARY_PATH on Linux, PATH on Windows. Operators are told to extend it.
const char* LibrarySearchPathVariable();

}  // namespace tarnwick
