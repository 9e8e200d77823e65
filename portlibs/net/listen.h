// The probe's servers' sockets (quorlen serve, quorlen peer --rfc2217): the listening one,
// and sending to a client that may stop reading.
#pragma once

#include <netdb.h>

#include <cstdio>

namespace net {

struct Listening {
  int fd = -1;                  // the listening socket, close-on-exec
  char host[NI_MAXHOST] = "";   // the address it is bound to, numeric
  char service[NI_MAXSERV] = "";  // and its port, numeric (the one chosen for port 0)
};

// Listens on `where`, HOST:PORT or PORT (HOST 127.0.0.1), with `backlog` waiting
// connections. An empty HOST (":PORT") means every address where `anyhost` allows it.
// Answers 0, or the exit code for the refusal said to `said` as "`who` WHERE: why":
// 2 for an address that is not one, 1 for a socket the system refuses.
int listenon(const char* where, const char* who, bool anyhost, int backlog, FILE* said, Listening* l);

// Sends all `n` bytes on the connected socket `fd`, waiting at most `waitms` at a time for
// room: false when the client went, or took nothing for that long. Never blocks in send, so
// an answer larger than the room a stalled client leaves gives up on time too.
bool sendall(int fd, const void* bytes, size_t n, int waitms) noexcept;

}  // namespace net
