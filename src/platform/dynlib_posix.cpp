#include "platform/dynlib.h"

#include <dlfcn.h>

namespace tarnwick {
namespace {

// dlerror() names the file or symbol itself; it is empty only when the
// loader gave no reason.
std::string LoaderError(const std::string& fallback) {
  const char* text = ::dlerror();
  return text ? std::string(text) : fallback;
}

class PosixLibrary final : public DynamicLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  ~PosixLibrary() override { ::dlclose(handle_); }
  PosixLibrary(const PosixLibrary&) = delete;
  PosixLibrary& operator=(const PosixLibrary&) = delete;

  Result<void*> Symbol(const std::string& name) const override {
    ::dlerror();  // clear a stale error so a null symbol value is not mistaken for one
    void* address = ::dlsym(handle_, name.c_str());
    if (!address) return Fail(LoaderError("undefined symbol: " + name));
    return address;
  }

 private:
  void* handle_;
};

}  // namespace

Result<std::unique_ptr<DynamicLibrary>> LoadDynamicLibrary(const std::string& name) {
  // RTLD_NOW: a library with unresolvable dependencies fails here, with the
  // loader's reason, rather than at some later call.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Fail(LoaderError(name + ": cannot be loaded"));
  return std::make_unique<PosixLibrary>(handle);
}

const char* LibrarySearchPathVariable() { return "LD_LIBRARY_PATH"; }

}  // namespace tarnwick
