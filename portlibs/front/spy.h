// spy: a COMn mapping wrapped as spy:MAPPING?log=FILE reaches the device MAPPING names, as
// it would alone, and writes every byte each way, every modem-line change and the settings,
// with times, to FILE (the format is in docs/peer.md; `quorlen peer --replay` serves it).
// The log is written by a thread of the library's own from a bounded buffer, so a slow or
// stuck file never holds up the line's calls: what does not fit is counted and the count
// logged; a log that cannot be written is said once and the line goes on without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// A COMn mapping's value `value`, spy:MAPPING?log=FILE, with MAPPING resolved by
// resolve(MAPPING) to the device it names as it would be alone (null where it names
// none, having said why): the spy around that device, in `out`, for OPENCOM to split again.
// Null with why in `why` when `value` breaks the form; `why` empty when resolve refused.
template <class Resolve>
const char* resolvespied(const char* value, Resolve resolve, char* out, size_t outsize, char* why,
                         size_t whysize) noexcept {
  char inner[4096 + 1];
  char log[4096 + 1];
  if (!splitspy(value, inner, sizeof inner, log, sizeof log, why, whysize)) return nullptr;
  const char* device = resolve(static_cast<const char*>(inner));
  if (device == nullptr) return nullptr;
  std::snprintf(out, outsize, "%s%s%s%s", kSpyPrefix, device, kSpyLog, log);
  return out;
}

// Opens `device` through `inner` as inner->open would, and the log at `log`: the line that
// answers is one the spy hooks (spyhooks) drive. `name` names the line in what is said.
Outcome spyopen(const SerialHooks* inner, const char* log, const char* name, const Description& d,
                const char* device, Line** line, uint32_t* rate) noexcept;
const SerialHooks* spyhooks() noexcept;

}  // namespace front
