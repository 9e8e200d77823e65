// A listening TCP socket for the probe's servers (quorlen serve, quorlen peer --rfc2217).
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

}  // namespace net
