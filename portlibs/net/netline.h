// Serial lines across the network, for the port libraries whose COMn may name one:
//   socket://HOST:PORT    raw TCP: bytes only (the line settings and modem lines are not
//                         carried, and one reason says so)
//   rfc2217://HOST:PORT   Telnet with the COM-PORT-OPTION (RFC 2217): the line settings at
//                         OPENCOM, RTS, DTR and break through SET-CONTROL, CTS, DSR, RI and
//                         DCD from the server's NOTIFY-MODEMSTATE
// HOST is a name, an IPv4 address or an IPv6 one in brackets. The front reaches these lines
// through kNetworkSerial, the serial hooks of this folder, whatever the system's own are.
#pragma once

#include <cstddef>

#include "portlibs/front/backend.h"

namespace net {

extern const front::SerialHooks kNetworkSerial;

// Whether a device or a line's name ("COM3 (socket://host:7000)") is a network line's.
bool named(const char* name) noexcept;

// The usual fix for a network line's failure `o`, into `text` ("" for none).
void hint(const front::Outcome& o, char* text, size_t size) noexcept;

// For the probes: connects to `url` and, for rfc2217://, negotiates the COM-PORT-OPTION,
// within `milliseconds`, then closes; what happened, in words, into `text`.
void probe(const char* url, int milliseconds, char* text, size_t size) noexcept;

}  // namespace net
