// A port library loaded by its path, its procedures called by their contract types, and the
// reason lines it writes on standard error (caught in reasonsfile by the suite's own setup),
// for the suites that call a port library directly: conformance and net.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace portlibrary {

inline void* library = nullptr;
inline std::string reasonsfile;

template <class P>
typename P::type procedure() {
#if defined(_WIN32)
  void* found = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), P::name));
#else
  void* found = dlsym(library, P::name);
#endif
  if (found == nullptr) {
    std::fprintf(stderr, "the library lacks %s\n", P::name);
    std::abort();
  }
  return reinterpret_cast<typename P::type>(found);
}

template <class P, class... A>
auto call(A... arguments) {
  return procedure<P>()(arguments...);
}

// The lines the library wrote on standard error since the last call.
inline std::vector<std::string> said() {
  static long seen = 0;
  std::fflush(stderr);
  std::vector<std::string> lines;
  FILE* f = std::fopen(reasonsfile.c_str(), "rb");
  if (f == nullptr) return lines;
  std::fseek(f, seen, SEEK_SET);
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  seen = std::ftell(f) - static_cast<long>(line.size());
  std::fclose(f);
  return lines;
}

}  // namespace portlibrary
