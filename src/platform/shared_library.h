// Libraries that only the update check and install use (libcurl, libarchive and what
// they pull in: TLS, LDAP, Kerberos, SSH...) are opened when first needed instead of
// at the program's start, which otherwise maps and relocates them before the window
// exists.
#pragma once

#include <string>

#include "base/result.h"

namespace veluna {

class SharedLibrary {
 public:
  // Opens the library by its soname, binding all its symbols now, so that a missing
  // one fails here and not in the middle of a call. It stays open for the process's
  // life: the functions taken from it are kept in statics.
  [[nodiscard]] static Result<SharedLibrary> open(const char* soname);

  // Looks up `name` and stores it in `fn`, a pointer of the function's declared type
  // (decltype(&name) from the library's own header keeps the signature checked).
  template <class Fn>
  [[nodiscard]] Status bind(Fn*& fn, const char* name) const {
    auto address = symbol(name);
    if (!address) return std::move(address).error();
    fn = reinterpret_cast<Fn*>(*address);
    return {};
  }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  [[nodiscard]] Result<void*> symbol(const char* name) const;

  void* handle_;
  std::string soname_;
};

}  // namespace veluna
