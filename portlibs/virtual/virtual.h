// The virtual port library: every procedure of the port library, answered by simple
// virtual hardware in memory, so that Java code runs without the real devices.
// Each family lives in its own file; all of them declare their procedures from the contract,
// so a definition whose widths drift from the contract fails to compile.
#pragma once

#include <chrono>
#include <cstdint>

#include "contract/procedures.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace virtualport {

// Every wait and every counter of the library runs on this clock: it never jumps.
using Clock = std::chrono::steady_clock;

// Waits until `deadline` for real: sleeps for most of the wait, then yields the last
// stretch away so that the wait neither ends early nor overshoots by a scheduler tick.
void waituntil(Clock::time_point deadline) noexcept;

}  // namespace virtualport
