// Helpers of the Linux port library's tests: the situation's folder, pseudo-terminals,
// files, and the reasons the library gives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define QUORLEN_PORT_EXPORT
#include "contract/procedures.h"
#include "tests/fixtures/nullmodem/nullmodem.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace linuxtest {

// The folder of this situation (QUORLEN_TEST_DIR), made if missing.
std::string dir();
std::string path(const std::string& name);  // dir()/name

// A pseudo-terminal pair: the test holds the master, the library opens `slave`.
struct Pty {
  int master = -1;
  std::string slave;
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void close();
};

// The null-modem fixture's cable between two pty pairs: end A's slave linked at
// path("cableA"), end B's at path("cableB"); the test holds end B's slave (`peer`) for the
// lines, and the cable's state, mapped and cleared. wire() records a fatal failure when
// it cannot.
struct NullModem {
  Pty a, b;
  int peer = -1;
  NullModemState* state = nullptr;
  NullModem() = default;
  ~NullModem();
  NullModem(const NullModem&) = delete;
  NullModem& operator=(const NullModem&) = delete;
  void wire();
  void peerset(int bits, bool on);  // end B's own lines
};

// Points the symbolic link `link` at `target`, replacing what was there.
void relink(const std::string& link, const std::string& target);
void writefile(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readfile(const std::string& name);

// The reasons said since the last forget(): the library's lines, which the test sees
// through the reporter's sink.
std::vector<std::string> reasons();
bool said(const std::string& part);
void forget();

// Waits, up to `seconds`, for `done` to become true; false when it never did.
template <class F>
bool eventually(F done, double seconds = 10);

}  // namespace linuxtest

#include <chrono>
#include <thread>

template <class F>
bool linuxtest::eventually(F done, double seconds) {
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
