// The probe's servers' sockets (see listen.h).
#include "portlibs/net/listen.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net {

int listenon(const char* where, const char* who, bool anyhost, int backlog, FILE* said, Listening* l) {
  char host[256] = "127.0.0.1";
  const char* port = where;
  // Without a colon all of `where` is the port and the host stays 127.0.0.1. The last colon
  // splits, so ::1:4370 gives host ::1 and port 4370.
  if (const char* colon = std::strrchr(where, ':')) {
    const size_t n = static_cast<size_t>(colon - where);
    if ((n == 0 && !anyhost) || n >= sizeof host) {
      std::fprintf(said, "%s %s: not %s\n", who, where, anyhost ? "HOST:PORT" : "[HOST:]PORT");
      return 2;
    }
    std::memcpy(host, where, n);
    host[n] = '\0';
    port = colon + 1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  // With AI_PASSIVE a null host yields the wildcard address. Only the first address found is tried
  // below.
  if (port[0] == '\0' || getaddrinfo(host[0] != '\0' ? host : nullptr, port, &hints, &found) != 0 ||
      found == nullptr) {
    std::fprintf(said, "%s %s: no such address\n", who, where);
    return 2;
  }
  const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets a restarted server bind its port while old connections linger in TIME_WAIT.
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
    // errno is read before freeaddrinfo and close, which may change it.
    std::fprintf(said, "%s %s: %s\n", who, where, std::strerror(errno));
    freeaddrinfo(found);
    if (fd >= 0) close(fd);
    return 1;
  }
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  // Asked of the socket, since for port 0 the system picks the port at bind.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  getnameinfo(reinterpret_cast<sockaddr*>(&bound), size, l->host, sizeof l->host, l->service,
              sizeof l->service, NI_NUMERICHOST | NI_NUMERICSERV);
  l->fd = fd;
  return 0;
}

bool sendall(int fd, const void* bytes, size_t n, int waitms) noexcept {
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    pollfd p = {fd, POLLOUT, 0};
    // The wait starts afresh each round, so `waitms` bounds a stall, not the whole send.
    const int r = poll(&p, 1, waitms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & POLLOUT) == 0) return false;
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that could end the
    // process. A partial send moves `from` on, and the loop polls again for the rest.
    const ssize_t k = send(fd, from, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (k <= 0) return false;
    from += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace net
