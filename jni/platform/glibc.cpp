// glibc on Linux, whose ELF loader this file asks (dlinfo, dladdr1, the link map). "port" is
// libport.so: the one the user names, else beside our own shared object, on
// java.library.path, by dlopen's usual search (LD_LIBRARY_PATH, the cache, the default
// folders; never the working folder), and last the hardware one bundled with us.
//
// A Library here is a record of ours: the dlopen handle with the library's exported-symbol
// table, read once when the library is loaded. find() looks names up in that table, so a
// call takes no lock (glibc's dlsym takes the loader's global one, and threads queue behind
// it); only where the table cannot answer safely does it ask dlsym.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "jni/platform/debug.h"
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

// The loader's reason for the failed dlopen of `file`, when debugging.
void tellloaderror(const char* file) noexcept {
  if (!debugging()) return;
  const char* why = dlerror();
  std::fprintf(stderr, "quorlen: %s: %s\n", file, why != nullptr ? why : "not loaded");
  std::fflush(stderr);
}

// dlopen of a path. A file there that does not load (built for another machine, a library
// it needs missing) is what the user must hear about, not that the search went on.
Library openfile(const char* path, const char* where, Looked* looked) noexcept {
  void* handle = dlopen(path, RTLD_NOW);
  if (handle == nullptr) {
    if (debugging() && access(path, F_OK) == 0) tellloaderror(path);
    looked->add(where, path);
  }
  return record(handle);
}

// <folder>/lib<name>.so into `path`; false when it does not fit.
bool infolder(char (&path)[PATH_MAX], const char* folder, size_t length, const char* name) {
  const int n = std::snprintf(path, sizeof path, "%.*s/lib%s.so", static_cast<int>(length), folder, name);
  return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// The folder our own module lies in, found from one of our own addresses (so it is the .so
// the JVM loaded, wherever it sits): its path and length, without the last '/'.
bool ourfolder(const char** folder, size_t* length) noexcept {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ourfolder), &info) == 0 || info.dli_fname == nullptr) {
    return false;
  }
  const char* slash = std::strrchr(info.dli_fname, '/');
  if (slash == nullptr) return false;
  *folder = info.dli_fname;
  *length = static_cast<size_t>(slash - info.dli_fname);
  return true;
}

// The library of `kind` ("port" or "virtual-port") bundled beside our folder F:
// F/../<kind>/<F's own name>/lib<name>.so.
bool bundled(char (&path)[PATH_MAX], const char* kind, const char* name) noexcept {
  const char* folder = nullptr;
  size_t length = 0;
  if (!ourfolder(&folder, &length)) return false;
  size_t parent = length;
  while (parent > 0 && folder[parent - 1] != '/') --parent;
  if (parent == 0) return false;
  const int n = std::snprintf(path, sizeof path, "%.*s%s/%.*s/lib%s.so", static_cast<int>(parent),
                              folder, kind, static_cast<int>(length - parent), folder + parent, name);
  return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// The library the user named: "none", "virtual", "hardware", a folder or a file.
Library loadnamed(const char* named, const char* name, Looked* looked) noexcept {
  char path[PATH_MAX];
  if (std::strcmp(named, "none") == 0) {
    looked->add("none, as named", "");
    return nullptr;
  }
  if (std::strcmp(named, "virtual") == 0 || std::strcmp(named, "hardware") == 0) {
    if (!bundled(path, named[0] == 'v' ? "virtual-port" : "port", name)) return nullptr;
    return openfile(path, named, looked);
  }
  const size_t length = std::strlen(named);
  struct stat st;
  if (stat(named, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!infolder(path, named, length, name)) return nullptr;
  } else {
    // A bare file name means the file in the working folder, as the user typed it, not
    // the loader's search.
    const bool bare = std::strchr(named, '/') == nullptr;
    const int n = std::snprintf(path, sizeof path, "%s%s", bare ? "./" : "", named);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
      looked->add("named (name too long)", "");
      return nullptr;
    }
  }
  return openfile(path, "named", looked);
}

}  // namespace

Library load(const char* name, const Search& search) noexcept {
  Looked looked;
  char path[PATH_MAX];
  if (search.named != nullptr && search.named[0] != '\0') {
    Library named = loadnamed(search.named, name, &looked);
    if (named == nullptr) looked.tell();
    return named;
  }
  const char* folder = nullptr;
  size_t length = 0;
  if (ourfolder(&folder, &length) && infolder(path, folder, length, name)) {
    if (Library beside = openfile(path, "beside Quorlen", &looked)) return beside;
  }
  // Only absolute folders: a relative one would be the working folder's.
  for (const char* p = search.librarypath; p != nullptr && *p != '\0';) {
    const char* end = std::strchr(p, ':');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n > 0 && p[0] == '/' && infolder(path, p, n, name)) {
      if (Library onpath = openfile(path, "java.library.path", &looked)) return onpath;
    }
    p = end != nullptr ? end + 1 : p + n;
  }
  char file[128];
  const int n = std::snprintf(file, sizeof file, "lib%s.so", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof file) return nullptr;
  void* handle = dlopen(file, RTLD_NOW);
  if (handle != nullptr) return record(handle);
  tellloaderror(file);
  looked.add("the loader's search", file);
  if (bundled(path, "port", name)) {
    if (Library ours = openfile(path, "bundled", &looked)) return ours;
  }
  looked.tell();
  return nullptr;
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
