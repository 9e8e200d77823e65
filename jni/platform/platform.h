// The only interface that names an operating system: load a library, find a procedure,
// show a message box. One POSIX and one Win32 implementation.
#pragma once

#include <cstdint>

namespace platform {

using Library = void*;

// Loads the library called `name` ("port"): first the file beside our own module, then the
// platform's standard search. Returns null when neither yields a library.
Library load(const char* name) noexcept;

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
