// The stand-in's control functions, found in the same port library the frame binds, for
// the native tests and the fuzzer.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "jni/frame/search.h"
#include "tests/standin/standin.h"

namespace standin {

// The port library as the frame finds it (QUORLEN_PORT included), loaded on first use;
// null when it is absent.
inline platform::Library library() {
  static const platform::Library loaded = [] {
    frame::Search search;
    search.named = std::getenv("QUORLEN_PORT");
    return frame::loadlibrary("port", search);
  }();
  return loaded;
}

inline bool present() { return library() != nullptr; }

// Whether the port library exports `procedure` (the lacking variants leave some out).
inline bool has(const char* procedure) {
  return present() && platform::find(library(), procedure) != nullptr;
}

template <class F>
F control(const char* name) {
  void* symbol = present() ? platform::find(library(), name) : nullptr;
  if (symbol == nullptr) {
    std::fprintf(stderr, "stand-in control %s not found\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

#define STANDIN_CONTROL(NAME)                                             \
  template <class... A>                                                  \
  auto NAME(A... a) {                                                    \
    return control<decltype(&standin_##NAME)>("standin_" #NAME)(a...);   \
  }
STANDIN_CONTROL(reset)
STANDIN_CONTROL(script)
STANDIN_CONTROL(calls)
STANDIN_CONTROL(arg)
STANDIN_CONTROL(joystick)
STANDIN_CONTROL(record)
STANDIN_CONTROL(played)
STANDIN_CONTROL(quiet)
STANDIN_CONTROL(opened)
#undef STANDIN_CONTROL

}  // namespace standin
