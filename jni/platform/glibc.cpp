// glibc on Linux, whose ELF loader this file asks (dlinfo, dladdr1, the link map). "port" is
// libport.so; the loader's own search is dlopen's usual one (LD_LIBRARY_PATH, the cache, the
// default folders; never the working folder).
//
// A Library here is a record of ours: the dlopen handle with the library's exported-symbol
// table, read once when the library is loaded. find() looks names up in that table, so a
// call takes no lock (glibc's dlsym takes the loader's global one, and threads queue behind
// it); only where the table cannot answer safely does it ask dlsym.
#include <dlfcn.h>
#include <fcntl.h>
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

// The loader's reason for the failed dlopen of `file`, when debugging, under the name the
// user knows it by.
void tellloaderror(const char* file, const char* shown) noexcept {
  if (!debugging()) return;
  const char* why = dlerror();
  if (why == nullptr) why = "not loaded";
  const size_t length = std::strlen(file);
  if (std::strncmp(why, file, length) == 0 && std::strncmp(why + length, ": ", 2) == 0) why += length + 2;
  std::fprintf(stderr, "quorlen: %s: %s\n", shown, why);
  std::fflush(stderr);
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

// Our folder and its parent, held open from the moment the JVM loaded us (the Java loader
// checked them just before): the port libraries beside us and bundled with us are opened
// through these, as /proc/self/fd/N/..., so a folder renamed or replaced afterwards changes
// nothing. Where /proc is missing, or the program closed a descriptor, the path is used.
struct Held {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

struct Folders {
  Held own;
  Held parent;
  Folders() {
    const char* folder = nullptr;
    size_t length = 0;
    char path[PATH_MAX];
    if (!ourfolder(&folder, &length) || length == 0 || length >= sizeof path) return;
    std::memcpy(path, folder, length);
    path[length] = '\0';
    hold(&own, ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (own.fd >= 0) hold(&parent, openat(own.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  static void hold(Held* h, int fd) {
    struct stat st;
    if (fd < 0) return;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return;
    }
    h->fd = fd;
    h->device = st.st_dev;
    h->inode = st.st_ino;
  }
};

const Folders folders;

// "/proc/self/fd/N/" for a held folder that is still the one opened, into `path`; false
// otherwise.
bool through(const Held& h, Path* path, int* used) noexcept {
  struct stat st;
  if (h.fd < 0 || fstat(h.fd, &st) != 0 || st.st_dev != h.device || st.st_ino != h.inode) return false;
  *used = std::snprintf(path->text, sizeof path->text, "/proc/self/fd/%d/", h.fd);
  return *used > 0 && static_cast<size_t>(*used) < sizeof path->text && access(path->text, X_OK) == 0;
}

// The name a path opened through a held folder (/proc/self/fd/N/...) has for the user.
const char* shownas(const char* path, char (&text)[PATH_MAX]) noexcept {
  const char* folder = nullptr;
  size_t length = 0;
  if (std::strncmp(path, "/proc/self/fd/", 14) != 0 || !ourfolder(&folder, &length)) return path;
  char* end = nullptr;
  const long fd = std::strtol(path + 14, &end, 10);
  if (end == nullptr || *end != '/' || (fd != folders.own.fd && fd != folders.parent.fd)) return path;
  if (fd == folders.parent.fd) {
    while (length > 0 && folder[length - 1] != '/') --length;
    if (length > 0) --length;
  }
  const int n = std::snprintf(text, sizeof text, "%.*s%s", static_cast<int>(length), folder, end);
  return n > 0 && static_cast<size_t>(n) < sizeof text ? text : path;
}

// <our folder>/<file>, through the held folder where it can be.
bool beside(const char* file, Path* path) noexcept {
  int used = 0;
  if (through(folders.own, path, &used)) {
    const int n = std::snprintf(path->text + used, sizeof path->text - used, "%s", file);
    return n > 0 && static_cast<size_t>(n) < sizeof path->text - used;
  }
  const char* folder = nullptr;
  size_t length = 0;
  return ourfolder(&folder, &length) && join(folder, length, file, path);
}

// The library of `kind` ("port" or "virtual-port") bundled beside our folder F:
// F/../<kind>/<F's own name>/<file>, through the held parent where it can be.
bool bundled(const char* kind, const char* file, Path* path) noexcept {
  const char* folder = nullptr;
  size_t length = 0;
  if (!ourfolder(&folder, &length)) return false;
  size_t parent = length;
  while (parent > 0 && folder[parent - 1] != '/') --parent;
  if (parent == 0) return false;
  const int own = static_cast<int>(length - parent);
  int used = 0;
  char* text = path->text;
  if (through(folders.parent, path, &used)) {
    const int n = std::snprintf(text + used, sizeof path->text - used, "%s/%.*s/%s", kind, own,
                                folder + parent, file);
    return n > 0 && static_cast<size_t>(n) < sizeof path->text - used;
  }
  const int n = std::snprintf(text, sizeof path->text, "%.*s%s/%.*s/%s", static_cast<int>(parent),
                              folder, kind, own, folder + parent, file);
  return n > 0 && static_cast<size_t>(n) < sizeof path->text;
}

}  // namespace

const char kListSeparator = ':';

bool libraryfile(const char* name, Path* file) noexcept {
  const int n = std::snprintf(file->text, sizeof file->text, "lib%s.so", name);
  return n > 0 && static_cast<size_t>(n) < sizeof file->text;
}

bool absolute(const char* path, size_t length) noexcept { return length > 0 && path[0] == '/'; }

bool isfolder(const char* path) noexcept {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool join(const char* folder, size_t length, const char* file, Path* path) noexcept {
  const int n = std::snprintf(path->text, sizeof path->text, "%.*s/%s", static_cast<int>(length),
                              folder, file);
  return n > 0 && static_cast<size_t>(n) < sizeof path->text;
}

bool asnamed(const char* named, Path* path) noexcept {
  // dlopen searches for a name without a '/'; "./" makes it the working folder's file.
  const bool bare = std::strchr(named, '/') == nullptr;
  const int n = std::snprintf(path->text, sizeof path->text, "%s%s", bare ? "./" : "", named);
  return n > 0 && static_cast<size_t>(n) < sizeof path->text;
}

bool placed(Place place, const char* file, Path* path) noexcept {
  switch (place) {
    case Place::beside: return beside(file, path);
    case Place::hardware: return bundled("port", file, path);
    case Place::virtualport: return bundled("virtual-port", file, path);
    case Place::remoteport: return bundled("remote-port", file, path);
  }
  return false;
}

// A file there that does not load (built for another machine, a library it needs missing)
// is what the user must hear about, not that the search went on.
Library open(const char* path, const char* where, Looked* looked) noexcept {
  void* handle = dlopen(path, RTLD_NOW);
  if (handle == nullptr && debugging()) {
    char text[PATH_MAX];
    const char* shown = shownas(path, text);
    if (access(path, F_OK) == 0) tellloaderror(path, shown);
    looked->add(where, shown);
  }
  return record(handle);
}

Library opensearched(const char* file, Looked* looked) noexcept {
  void* handle = dlopen(file, RTLD_NOW);
  if (handle != nullptr) return record(handle);
  tellloaderror(file, file);
  looked->add("the loader's search", file);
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
