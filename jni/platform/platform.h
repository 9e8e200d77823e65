// The only interface that names an operating system: the calls that load a library, find a
// procedure, show a message box. One POSIX and one Win32 implementation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using Library = void*;

// The system calls of the port library's search (jni/frame/search.cpp holds its order).
// Paths are UTF-8 texts in a Path; each call that fills one says false when it does not fit.
constexpr std::size_t kPathRoom = 3 * 4096;
struct Path {
  char text[kPathRoom];
};

// How this platform spells a library's file ("libport.so", "port.dll") and a list of
// folders (':' or ';').
extern const char kListSeparator;
bool libraryfile(const char* name, Path* file) noexcept;

// Whether `length` characters of `path` name an absolute folder: a relative one would be
// the working folder's.
bool absolute(const char* path, std::size_t length) noexcept;
bool isfolder(const char* path) noexcept;
// <folder>/<file>, with this platform's separator.
bool join(const char* folder, std::size_t length, const char* file, Path* path) noexcept;
// The path a user-named file is opened by: the working folder's file for a bare name,
// never the loader's search.
bool asnamed(const char* named, Path* path) noexcept;

// The places we ship port libraries in, relative to our own module's folder F: beside it
// (F/<file>), and bundled, as dist/ and the jar's extraction lay them out
// (F/../port/<F's own name>/<file>, virtual-port/ for the virtual one, remote-port/ for the
// remote one).
enum class Place { beside, hardware, virtualport, remoteport };
bool placed(Place place, const char* file, Path* path) noexcept;

class Looked;
// Loads the library at `path`. On failure, with QUORLEN_DEBUG=1, a file that is there but
// does not load is told with the loader's reason, and `where` is added to `looked`.
Library open(const char* path, const char* where, Looked* looked) noexcept;
// Loads `file` by the loader's own safe search (never the working folder); on failure adds
// where that searched to `looked`.
Library opensearched(const char* file, Looked* looked) noexcept;

// The hash by which an ELF object's GNU hash table indexes names. The natives' names are
// constants, so theirs is computed at compile time.
constexpr std::uint32_t namehash(const char* name) noexcept {
  std::uint32_t hash = 5381;
  for (; *name != '\0'; ++name) hash = hash * 33 + static_cast<unsigned char>(*name);
  return hash;
}

// The address of the procedure that `library` itself exports as `name`, or null; `hash` is
// namehash(name). Like GetProcAddress it finds no definition of the libraries that
// `library` depends on. On POSIX it reads the library's own symbol table, without a lock;
// only a symbol that table cannot hand out safely (IFUNC, versioned, weak) goes to dlsym.
void* find(Library library, const char* name, std::uint32_t hash) noexcept;

inline void* find(Library library, const char* name) noexcept {
  return find(library, name, namehash(name));
}

// A modal box with one OK button; where the platform has none, title and text go to
// standard error.
void messagebox(const char* title, const char* text) noexcept;

}  // namespace platform
