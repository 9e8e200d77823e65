// Where the port library is looked for, in one order on every platform.
#pragma once

#include "jni/platform/platform.h"

namespace frame {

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
//              lay it out
// Returns null when none yields a library; with QUORLEN_DEBUG=1 it then lists where it looked.
platform::Library loadlibrary(const char* name, const Search& search) noexcept;
inline platform::Library loadlibrary(const char* name) noexcept {
  return loadlibrary(name, Search{});
}

}  // namespace frame
