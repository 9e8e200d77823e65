// POSIX: "port" is libport.so, looked for beside our own shared object, then by dlopen's
// usual search (LD_LIBRARY_PATH, the cache, the default folders; never the working folder).
#include <dlfcn.h>
#include <limits.h>

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace platform {

namespace {

// Tries <folder of our module>/lib<name>.so. Our module is found from one of our own
// addresses, so it is the .so the JVM loaded, wherever it sits.
Library loadbeside(const char* name) noexcept {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&loadbeside), &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  const char* slash = std::strrchr(info.dli_fname, '/');
  if (slash == nullptr) return nullptr;
  char path[PATH_MAX];
  const int folder = static_cast<int>(slash - info.dli_fname);
  const int n = std::snprintf(path, sizeof path, "%.*s/lib%s.so", folder, info.dli_fname, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return nullptr;
  return dlopen(path, RTLD_NOW);
}

}  // namespace

Library load(const char* name) noexcept {
  if (Library beside = loadbeside(name)) return beside;
  char file[128];
  const int n = std::snprintf(file, sizeof file, "lib%s.so", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof file) return nullptr;
  return dlopen(file, RTLD_NOW);
}

void* find(Library library, const char* name) noexcept { return dlsym(library, name); }

void messagebox(const char* title, const char* text) noexcept {
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
}

}  // namespace platform
