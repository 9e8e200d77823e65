// HOST:PORT as the network's line addresses (socket://, rfc2217://) and the remote port
// library's (remote://) write it after their scheme: a name, an IPv4 address or a bracketed
// IPv6 one ([::1]:4370), and a port 1..65535.
#pragma once

#include <cstddef>

namespace net {

// Splits `text` into `host` (without brackets) and `port` (its number, as digits); false for
// anything else: no port, an empty or too long host, an IPv6 address without brackets, a host
// with a space, control character, '/', '@', '?' or '#' (a path or a user of a URL), a port
// that is not a number in range.
bool splithostport(const char* text, char* host, size_t hostsize, char* port, size_t portsize) noexcept;

}  // namespace net
