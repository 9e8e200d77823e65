// The hardware port.dll under test, loaded by the full path in QUORLEN_PORT_DLL, and its
// procedures by the contract's types. A test program of its own may run itself again as a
// child (run) to see what a fresh process writes on standard error.
#pragma once

#include <windows.h>

#include <string>

#include "contract/procedures.h"

namespace porttest {

HMODULE library();

// The procedure P of port.dll, typed from the contract; fails the test when missing.
template <class P>
typename P::type procedure() {
  return reinterpret_cast<typename P::type>(
      reinterpret_cast<void*>(GetProcAddress(library(), P::name)));
}

// Calls P with `arguments`.
template <class P, class... A>
auto call(A... arguments) {
  return procedure<P>()(arguments...);
}

// Runs this program again with "--child NAME" and `environment` (NAME=VALUE entries, one a
// line, added to this process's own), waits up to `seconds`, and answers what it wrote on standard
// error. The child runs the scenario of that name (scenarios.cpp).
struct Child {
  DWORD exitcode;
  std::string errors;
};
Child run(const char* name, const char* environment = nullptr, DWORD seconds = 60);

// Counts the lines of `text` that contain `part`.
int lines(const std::string& text, const char* part);

}  // namespace porttest
