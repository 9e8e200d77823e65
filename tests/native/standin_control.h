// The stand-in's control functions, found in the same port library the frame binds.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "jni/platform/platform.h"
#include "tests/standin/standin.h"

namespace standin {

template <class F>
F control(const char* name) {
  static platform::Library library = platform::load("port");
  void* symbol = library ? platform::find(library, name) : nullptr;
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
