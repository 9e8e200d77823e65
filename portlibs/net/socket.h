// A TCP connection for a serial line across the network, over the system's sockets
// (socket_posix.cpp, socket_windows.cpp): connected within a deadline, written and read
// without ever blocking past one, and woken from another thread when the line closes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "portlibs/front/backend.h"

namespace net {

using front::Nanoseconds;
using front::Outcome;

struct Socket;

// The system's codes for the failures the network line names itself (the system words
// them: errno on POSIX, Winsock's and Windows' on Windows).
#if defined(_WIN32)
constexpr long kTimedOut = 10060;     // WSAETIMEDOUT
constexpr long kRefused = 10061;      // WSAECONNREFUSED
constexpr long kReset = 10054;        // WSAECONNRESET
constexpr long kUnsupported = 50;     // ERROR_NOT_SUPPORTED
constexpr long kInvalid = 87;         // ERROR_INVALID_PARAMETER
constexpr long kNoMemory = 14;        // ERROR_OUTOFMEMORY
#else
constexpr long kTimedOut = ETIMEDOUT;
constexpr long kRefused = ECONNREFUSED;
constexpr long kReset = ECONNRESET;
constexpr long kUnsupported = ENOTSUP;
constexpr long kInvalid = EINVAL;
constexpr long kNoMemory = ENOMEM;
#endif

// Connects to HOST:PORT (a name, an IPv4 address or an IPv6 one), trying each address the
// name has until `deadline`, with TCP_NODELAY. failed("resolving", ...) for a name that does
// not resolve (its text in *why), failed("connecting", errno) or timedout otherwise.
Outcome connectto(const char* host, const char* port, Nanoseconds deadline, Socket** out,
                  char* why, size_t size) noexcept;

// Sends up to n bytes, waiting until `deadline` for room: ok with *put > 0, timedout with
// *put as many as went, gone when the peer went away.
Outcome sendsome(Socket* s, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline) noexcept;

// Takes what has arrived, up to `room` bytes, without waiting: ok with *got > 0, timedout
// when nothing is there, gone when the peer closed or reset the connection.
Outcome receive(Socket* s, uint8_t* into, size_t room, size_t* got) noexcept;

// Waits until something arrives, `deadline` passes (timedout) or wake() is called (timedout).
Outcome waitreadable(Socket* s, Nanoseconds deadline) noexcept;

// Bytes written but not yet taken by the peer's system, where the system says (else 0).
size_t unsent(Socket* s) noexcept;

// Ends a wait on another thread at once; later waits return at once too.
void wake(Socket* s) noexcept;

// Whether wake() was called.
bool woken(Socket* s) noexcept;

void disconnect(Socket* s) noexcept;

}  // namespace net
