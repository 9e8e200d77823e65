// The natives that Quorlen.java declares, from the one list the build reads out of it
// (natives.h, generated), for the tables of the tests: a table is checked against the list
// row by row, so a native added to Quorlen.java without its row fails with its name.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "natives.h"

namespace everynative {

struct Native {
  const char* method;
  const char* family;
  const char* procedure;  // the one it serves (soundin and soundout ask SOUNDGETBYTES first)
};

inline constexpr Native kList[] = {
#define EVERYNATIVE_ROW(method, family, procedure, result, parameters) {#method, family, #procedure},
    QUORLEN_NATIVES(EVERYNATIVE_ROW)
#undef EVERYNATIVE_ROW
};
inline constexpr size_t kCount = sizeof kList / sizeof kList[0];

// What differs between a table's rows (anything with a `method`, in order) and the list:
// the first native without its row, or a row for no native, in words; empty when each
// native has its row in the list's order.
template <class Row, size_t N>
std::string differences(const Row (&rows)[N]) {
  for (size_t i = 0; i < kCount || i < N; ++i) {
    if (i >= N) return std::string("no row for ") + kList[i].method;
    if (i >= kCount) return std::string("a row for ") + rows[i].method + ", which Quorlen.java does not declare";
    if (std::strcmp(rows[i].method, kList[i].method) != 0) {
      return std::string("row ") + std::to_string(i) + " is " + rows[i].method + " where Quorlen.java has " +
             kList[i].method;
    }
  }
  return {};
}

}  // namespace everynative
