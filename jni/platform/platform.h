// The only interface that names an operating system: load a library, find a procedure,
// show a message box. One POSIX and one Win32 implementation.
#pragma once

#include <cstdint>

namespace platform {

using Library = void*;

// What the user chose for the search: `named` (the quorlen.port property or QUORLEN_PORT)
// and `librarypath` (java.library.path, folders separated as the platform separates them).
// Either may be null.
struct Search {
  const char* named = nullptr;
  const char* librarypath = nullptr;
};

// Loads the library called `name` ("port"), the first of these that loads:
//   named      a file, or a folder holding the library; "virtual" or "hardware": the one of
//              that kind bundled with us; "none": no library at all. A library the user names
//              is the only one tried.
//   beside     the file beside our own module
//   java.library.path  each of its absolute folders
//   the loader's standard search (never the working folder)
//   bundled    the hardware one laid out beside our folder as dist/ and the jar's extraction
//              lay it out: <our folder>/../port/<our folder's name>/ (virtual-port/ for the
//              virtual one)
// Returns null when none yields a library; with QUORLEN_DEBUG=1 it then lists where it looked.
Library load(const char* name, const Search& search) noexcept;
inline Library load(const char* name) noexcept { return load(name, Search{}); }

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
