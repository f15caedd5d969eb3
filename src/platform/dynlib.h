#pragma once

#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// Resolves an exported function into a pointer of the slot's type. The error
// is the system's text, which names the symbol.
template <class Fn>
Result<void> ResolveFunction(const DynamicLibrary& library, const char* symbol, Fn& slot) {
  auto address = library.Symbol(symbol);
  if (!address) return std::unexpected(address.error());
  slot = std::bit_cast<Fn>(*address);
  return {};
}

// Loads the library of that name once and fills its table of functions with
// fill. Library and table live until the process ends, so the library is never
// unloaded under its own exit handlers. A failed load is not remembered: the
// next call tries again. loadFailure turns the system's text into the error.
template <class Api>
Result<const Api*> LoadFunctionTable(const std::string& name,
                                     const std::function<std::string(const std::string&)>& loadFailure,
                                     const std::function<Result<void>(const DynamicLibrary&, Api&)>& fill) {
  struct Loaded {
    std::unique_ptr<DynamicLibrary> library;
    Api api{};
  };
  static auto* cache = new std::map<std::string, std::unique_ptr<Loaded>>;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (auto it = cache->find(name); it != cache->end()) return &it->second->api;
  auto library = LoadDynamicLibrary(name);
  if (!library) return Fail(loadFailure(library.error().message));
  auto loaded = std::make_unique<Loaded>();
  loaded->library = std::move(*library);
  if (auto filled = fill(*loaded->library, loaded->api); !filled) return std::unexpected(filled.error());
  const Api* api = &loaded->api;
  cache->emplace(name, std::move(loaded));
  return api;
}

}  // namespace tarnwick
