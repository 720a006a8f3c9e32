/*
 * Loads a library with dlopen and finds its symbols with dlsym, turning dlerror's text into errors
 * that name the library and symbol.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace veluna {
namespace {

std::string last_dl_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const char* soname) {
  // RTLD_NOW binds every symbol at load time, so missing dependencies fail here rather than at
  // first call.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return Error{"cannot load " + std::string(soname) + ": " + last_dl_error()};
  return SharedLibrary(handle, soname);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  dlerror();  // a null symbol is only an error when dlerror says so
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    if (const char* text = dlerror(); text != nullptr) {
      return Error{"cannot find " + std::string(name) + " in " + soname_ + ": " + text};
    }
    // The symbol exists, but its value is null.
    return Error{std::string(name) + " in " + soname_ + " is null"};
  }
  return address;
}

}  // namespace veluna
