// POSIX: "port" is libport.so, looked for beside our own shared object, then by dlopen's
// usual search (LD_LIBRARY_PATH, the cache, the default folders; never the working folder).
//
// A Library here is a record of ours: the dlopen handle with the library's exported-symbol
// table, read once when the library is loaded. find() looks names up in that table, so a
// call takes no lock (glibc's dlsym takes the loader's global one, and threads queue behind
// it); only where the table cannot answer safely does it ask dlsym.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "jni/platform/elftable.h"
#include "jni/platform/platform.h"

namespace platform {

namespace {

// Made once per dlopen handle and never changed or freed afterwards (the libraries stay
// loaded), so threads read it without a lock. Records form a list that only grows.
struct Loaded {
  void* handle;
  const link_map* map;
  elf::Table table;
  Loaded* next;
};

std::atomic<Loaded*> loaded{nullptr};

// The record of a dlopen handle: the existing one, or a new one. Two threads that load the
// same library at once may each add one; both are valid.
Library record(void* handle) noexcept {
  if (handle == nullptr) return nullptr;
  Loaded* head = loaded.load(std::memory_order_acquire);
  for (Loaded* r = head; r != nullptr; r = r->next) {
    if (r->handle == handle) return r;
  }
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  auto* fresh = new (std::nothrow) Loaded{handle, map, elf::read(map), head};
  if (fresh == nullptr) return nullptr;
  while (!loaded.compare_exchange_weak(fresh->next, fresh, std::memory_order_release,
                                       std::memory_order_relaxed)) {
  }
  return fresh;
}

// dlsym, kept to the library's own definitions as the table is: dlsym would also search the
// libraries it depends on.
void* askloader(const Loaded& library, const char* name) noexcept {
  void* address = dlsym(library.handle, name);
  if (address == nullptr) return nullptr;
  Dl_info info;
  link_map* owner = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      owner != library.map) {
    return nullptr;
  }
  return address;
}

// QUORLEN_DEBUG=1, read once: a failed load writes the loader's reason to standard error.
const bool debugging = [] {
  const char* value = std::getenv("QUORLEN_DEBUG");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}();

// The loader's reason for the failed dlopen of `file`, when debugging.
void say(const char* file) noexcept {
  if (!debugging) return;
  const char* why = dlerror();
  std::fprintf(stderr, "quorlen: %s: %s\n", file, why != nullptr ? why : "not loaded");
  std::fflush(stderr);
}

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
  void* handle = dlopen(path, RTLD_NOW);
  // A file there that does not load (built for another machine, a library it needs missing)
  // is what the user must hear about, not the search's "not found" that follows.
  if (handle == nullptr && debugging && access(path, F_OK) == 0) say(path);
  return record(handle);
}

}  // namespace

Library load(const char* name) noexcept {
  if (Library beside = loadbeside(name)) return beside;
  char file[128];
  const int n = std::snprintf(file, sizeof file, "lib%s.so", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof file) return nullptr;
  void* handle = dlopen(file, RTLD_NOW);
  if (handle == nullptr) say(file);
  return record(handle);
}

void* find(Library library, const char* name, std::uint32_t hash) noexcept {
  const auto& entry = *static_cast<const Loaded*>(library);
  const elf::Result result = elf::lookup(entry.table, name, hash);
  if (result.answer == elf::Answer::loader) return askloader(entry, name);
  return result.address;
}

void messagebox(const char* title, const char* text) noexcept {
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
}

}  // namespace platform
