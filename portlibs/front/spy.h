// spy: a COMn mapping wrapped as spy:MAPPING?log=FILE reaches the device MAPPING names, as
// it would alone, and writes every byte each way, every modem-line change and the settings,
// with times, to FILE (the format is in docs/peer.md; `quorlen peer --replay` serves it).
// The log is written by a thread of the library's own from a bounded buffer, so a slow or
// stuck file never holds up the line's calls: what does not fit is counted and the count
// logged; a log that cannot be written is said once and the line goes on without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portlibs/front/backend.h"

namespace front {

constexpr char kSpyPrefix[] = "spy:";
constexpr char kSpyLog[] = "?log=";

// Whether `device` is wrapped as spy:.
bool isspied(const char* device) noexcept;

// Splits "spy:MAPPING?log=FILE" at its last "?log=": MAPPING into `inner`, FILE into `log`.
// False with why in `why` when it breaks that form (no log, an empty mapping or file, a spy:
// inside, too long).
bool splitspy(const char* device, char* inner, size_t innersize, char* log, size_t logsize, char* why,
              size_t whysize) noexcept;

// Opens `device` through `inner` as inner->open would, and the log at `log`: the line that
// answers is one the spy hooks (spyhooks) drive. `name` names the line in what is said.
Outcome spyopen(const SerialHooks* inner, const char* log, const char* name, const Description& d,
                const char* device, Line** line, uint32_t* rate) noexcept;
const SerialHooks* spyhooks() noexcept;

}  // namespace front
