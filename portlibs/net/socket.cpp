// The TCP connection of a network serial line, on POSIX sockets or Winsock. Both keep the
// socket non-blocking and wait with a deadline: poll() with an eventfd to be woken on
// Linux, WSAWaitForMultipleEvents with an event of our own on Windows. A name is resolved
// on a thread of its own, so that a resolver that does not answer costs the caller no more
// than the deadline (the thread ends when the resolver does, and frees what it used); a
// numeric address is taken at once, without one.
#include "portlibs/net/socket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>
#endif

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "portlibs/front/front.h"

namespace net {

#if defined(_WIN32)
using Handle = SOCKET;
// SOCKET is an unsigned type, so a test for a value below zero would miss a failure; the code
// compares with kNone on both systems.
constexpr Handle kNone = INVALID_SOCKET;
int lasterror() { return WSAGetLastError(); }
#else
using Handle = int;
constexpr Handle kNone = -1;
int lasterror() { return errno; }
#endif

// Built by connectto and freed by disconnect. The wake-up object sits beside the handle so that
// one system wait can cover both, and it is never reset, so a woken socket stays woken for good.
struct Socket {
  Handle handle = kNone;
  // Atomic because wake() sets it from another thread while a sender or a waiter reads it.
  std::atomic<bool> woken{false};
#if defined(_WIN32)
  WSAEVENT network = WSA_INVALID_EVENT;  // the socket's reads, writes and close
  WSAEVENT wakeup = WSA_INVALID_EVENT;
#else
  int wakeup = -1;  // an eventfd, readable once woken
#endif
};

namespace {

// Milliseconds from now until `deadline`, for the system's waits: 0 when it has passed.
int millisecondsuntil(Nanoseconds deadline) {
  // Rounded up to a whole millisecond: 1 ns left gives (1 + 999999) / 1000000 = 1. Rounding down
  // would give 0, and a caller that loops would spin through the last fraction of a millisecond.
  // The cap keeps the value within an int.
  const Nanoseconds left = deadline - front::now();
  if (left <= 0) return 0;
  const Nanoseconds ms = (left + 999999) / 1000000;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

#if defined(_WIN32)
bool started() {
  // A local static is initialised once even when several threads arrive together, so WSAStartup
  // runs a single time and its result, failure included, is kept for later calls.
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}
#else
bool started() { return true; }
#endif

// A name's addresses, looked up on a thread of its own, which opens of the same HOST:PORT
// share while it runs. At most kMostLookups run at once in the process: a resolver that never
// answers holds a thread each, so a program that retries does not pile them up. Whoever of
// the thread and its waiters is last frees the lookup.
constexpr int kMostLookups = 4;

struct Lookup {
  std::condition_variable done;
  bool finished = false;  // below: under `lookups`
  int users = 1;          // the thread, and each caller waiting
  int error = 0;
  addrinfo* result = nullptr;
  char host[256] = "";
  char port[16] = "";
};

std::mutex lookups;
Lookup* running[kMostLookups] = {};

// Frees `l` when its last user is gone; the caller holds `lookups`.
void release(Lookup* l) {
  if (--l->users > 0) return;
  if (l->result != nullptr) freeaddrinfo(l->result);
  delete l;
}

void* resolve(void* argument) {
  Lookup* l = static_cast<Lookup*>(argument);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* result = nullptr;
  const int error = getaddrinfo(l->host, l->port, &hints, &result);
  std::lock_guard<std::mutex> hold(lookups);
  l->error = error;
  l->result = result;
  l->finished = true;
  for (Lookup*& r : running) {
    if (r == l) r = nullptr;
  }
  l->done.notify_all();
  release(l);
  return nullptr;
}

// The addresses of one connection: its own list (a numeric address) or a shared lookup's,
// held until it is let go.
struct Addresses {
  addrinfo* own = nullptr;
  Lookup* shared = nullptr;
  const addrinfo* list() const { return own != nullptr ? own : shared != nullptr ? shared->result : nullptr; }
  ~Addresses() {
    if (own != nullptr) freeaddrinfo(own);
    if (shared != nullptr) {
      std::lock_guard<std::mutex> hold(lookups);
      release(shared);
    }
  }
};

// The addresses of host:port by `deadline` into *a: 0, else the resolver's error; EAI_AGAIN
// when the deadline passed first; EAI_FAIL with *busy set when no lookup could be started
// (as many run as may, or no thread starts).
int addresses(const char* host, const char* port, Nanoseconds deadline, Addresses* a, bool* busy) {
  *busy = false;
  // A numeric address needs no resolver: looked up here, at once.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(host, port, &hints, &a->own) == 0) return 0;
  a->own = nullptr;
  std::unique_lock<std::mutex> hold(lookups);
  Lookup* l = nullptr;
  for (Lookup* r : running) {
    if (r != nullptr && std::strcmp(r->host, host) == 0 && std::strcmp(r->port, port) == 0) l = r;
  }
  if (l == nullptr) {
    Lookup** slot = nullptr;
    for (Lookup*& r : running) {
      if (r == nullptr) slot = &r;
    }
    if (slot == nullptr) {
      *busy = true;
      return EAI_FAIL;
    }
    l = new (std::nothrow) Lookup;
    if (l == nullptr) return EAI_MEMORY;
    std::snprintf(l->host, sizeof l->host, "%s", host);
    std::snprintf(l->port, sizeof l->port, "%s", port);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 256 * 1024);  // getaddrinfo's needs, not 8 MiB
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, resolve, l) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
      delete l;
      *busy = true;
      return EAI_FAIL;
    }
    *slot = l;
  }
  ++l->users;
  a->shared = l;
  while (!l->finished) {
    const Nanoseconds left = deadline - front::now();
    if (left <= 0) break;
    l->done.wait_for(hold, std::chrono::nanoseconds(left));
  }
  if (!l->finished) return EAI_AGAIN;
  return l->error != 0 ? l->error : l->result == nullptr ? EAI_NONAME : 0;
}

void shut(Handle h) {
#if defined(_WIN32)
  ::closesocket(h);
#else
  ::close(h);
#endif
}

// One address, connected by `deadline`: the socket, or kNone with *error.
Handle connectone(const addrinfo* a, Nanoseconds deadline, int* error) {
#if defined(_WIN32)
  Handle h = socket(a->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (h == kNone) {
    *error = lasterror();
    return kNone;
  }
  u_long nonblocking = 1;
  ioctlsocket(h, FIONBIO, &nonblocking);
  if (connect(h, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
    if (lasterror() != WSAEWOULDBLOCK) {
      *error = lasterror();
      shut(h);
      return kNone;
    }
    // Winsock reports a finished connect in the writable set and a refused one in the exception
    // set, so both have to be watched.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(h, &writable);
    FD_SET(h, &failed);
    const int ms = millisecondsuntil(deadline);
    // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int n = select(0, nullptr, &writable, &failed, &wait);
    if (n <= 0 || FD_ISSET(h, &failed)) {
      int code = 0;
      int length = sizeof code;
      getsockopt(h, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
      *error = n == 0 ? WSAETIMEDOUT : code != 0 ? code : WSAECONNREFUSED;
      shut(h);
      return kNone;
    }
  }
#else
  // Both flags are set as the socket is created, so no fork and exec in another thread can inherit
  // it in between.
  Handle h = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (h == kNone) {
    *error = errno;
    return kNone;
  }
  if (connect(h, a->ai_addr, a->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      *error = errno;
      shut(h);
      return kNone;
    }
    pollfd p{h, POLLOUT, 0};
    int n = 0;
    // A signal only interrupts the wait; the retry uses the time that is left, not the full
    // time-out again.
    do {
      n = poll(&p, 1, millisecondsuntil(deadline));
    } while (n < 0 && errno == EINTR);
    int code = 0;
    socklen_t length = sizeof code;
    // POLLOUT comes up when the connect has ended, whether well or badly; SO_ERROR tells which,
    // with 0 for connected.
    if (n > 0) getsockopt(h, SOL_SOCKET, SO_ERROR, &code, &length);
    if (n <= 0 || code != 0) {
      *error = n == 0 ? ETIMEDOUT : n < 0 ? errno : code;
      shut(h);
      return kNone;
    }
  }
#endif
  const int on = 1;
  // Turns off Nagle's algorithm, so a short serial write is not held back until earlier data is
  // acknowledged.
  setsockopt(h, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return h;
}

}  // namespace

Outcome connectto(const char* host, const char* port, Nanoseconds deadline, Socket** out,
                  char* why, size_t size) noexcept {
  *out = nullptr;
  why[0] = '\0';
  if (!started()) return front::failed("starting the network", lasterror());
  Addresses list;
  bool busy = false;
  const int error = addresses(host, port, deadline, &list, &busy);
  if (error != 0) {
    if (busy) {
      std::snprintf(why, size, "no lookup could be started (%d still wait for the name's resolver, "
                    "or no thread starts); try again later", kMostLookups);
    } else if (error == EAI_AGAIN && front::now() >= deadline) {
      std::snprintf(why, size, "no answer from the name's resolver within the time-out");
    } else {
      std::snprintf(why, size, "%s", gai_strerror(error));
    }
    return front::failed(front::Step::resolving, "resolving", 0);
  }
  int last = 0;
  Handle h = kNone;
  for (const addrinfo* a = list.list(); a != nullptr && h == kNone; a = a->ai_next) {
    h = connectone(a, deadline, &last);
  }
  if (h == kNone) {
#if defined(_WIN32)
    if (last == WSAETIMEDOUT) return front::timedout();
#else
    if (last == ETIMEDOUT) return front::timedout();
#endif
    return front::failed(front::Step::connecting, "connecting", last);
  }
  Socket* s = new (std::nothrow) Socket;
  if (s == nullptr) {
    shut(h);
    return front::failed(front::Step::connecting, "connecting", kNoMemory);
  }
  s->handle = h;
#if defined(_WIN32)
  s->network = WSACreateEvent();
  s->wakeup = WSACreateEvent();
  if (s->network == WSA_INVALID_EVENT || s->wakeup == WSA_INVALID_EVENT ||
      WSAEventSelect(h, s->network, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    disconnect(s);
    return front::failed(front::Step::connecting, "connecting", lasterror());
  }
#else
  s->wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->wakeup < 0) {
    const int e = errno;
    disconnect(s);
    return front::failed(front::Step::connecting, "connecting", e);
  }
#endif
  *out = s;
  return front::succeeded();
}

namespace {

// Separates a lost connection, which callers report as gone, from other failures.
bool peergone(int error) {
#if defined(_WIN32)
  return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN ||
         error == WSAENOTCONN || error == WSAENETRESET;
#else
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ECONNABORTED ||
         error == ETIMEDOUT;
#endif
}

bool wouldblock(int error) {
#if defined(_WIN32)
  return error == WSAEWOULDBLOCK;
#else
  // EINTR counts as "try again": no data moved and the connection is unharmed.
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
#endif
}

// Waits until the socket is ready for `events` (POLLIN or POLLOUT), woken, or the deadline;
// true when it may be ready.
bool waitfor(Socket* s, bool writing, Nanoseconds deadline) {
  // Once wake() has been called, waits end here without asking the system.
  if (s->woken.load()) return false;
#if defined(_WIN32)
  WSAEVENT events[2] = {s->network, s->wakeup};
  const DWORD r = WSAWaitForMultipleEvents(2, events, FALSE, static_cast<DWORD>(millisecondsuntil(deadline)),
                                           FALSE);
  if (r == WSA_WAIT_EVENT_0) {
    WSANETWORKEVENTS happened;
    // The event is manual-reset; left set, it would make the next wait return at once. Any network
    // event counts as ready, so callers must retry their call and expect that it may still block.
    WSAEnumNetworkEvents(s->handle, s->network, &happened);  // resets the event
    (void)writing;
    return true;
  }
  return false;
#else
  pollfd p[2] = {{s->handle, static_cast<short>(writing ? POLLOUT : POLLIN), 0}, {s->wakeup, POLLIN, 0}};
  const int n = poll(p, 2, millisecondsuntil(deadline));
  // A wake-up wins over a ready socket. An error or hang-up also counts as ready, so that the next
  // send or recv picks up the actual cause.
  return n > 0 && p[1].revents == 0;
#endif
}

}  // namespace

Outcome sendsome(Socket* s, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline) noexcept {
  *put = 0;
  while (*put < n) {
#if defined(_WIN32)
    // Winsock takes the length as an int, so a large buffer goes in pieces of at most 0x40000000
    // bytes and the loop sends the rest.
    const int chunk = n - *put > 0x40000000 ? 0x40000000 : static_cast<int>(n - *put);
    const int sent = send(s->handle, reinterpret_cast<const char*>(from + *put), chunk, 0);
#else
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
    // default end the process.
    const ssize_t sent = send(s->handle, from + *put, n - *put, MSG_NOSIGNAL | MSG_DONTWAIT);
#endif
    if (sent > 0) {
      *put += static_cast<size_t>(sent);
      continue;
    }
    const int e = lasterror();
    if (peergone(e)) return front::gone(e);
    if (!wouldblock(e)) return front::failed("sending", e);
    // A false from waitfor can also mean an interrupted poll, so only the clock or the woken flag
    // ends the send; otherwise it is tried again. Bytes already sent stay counted in *put.
    if (front::now() >= deadline || !waitfor(s, true, deadline)) {
      if (front::now() >= deadline || s->woken.load()) return front::timedout();
    }
  }
  return front::succeeded();
}

// The room must be above zero: a recv of no bytes returns 0, which would be taken for the peer's
// close.
Outcome receive(Socket* s, uint8_t* into, size_t room, size_t* got) noexcept {
  *got = 0;
#if defined(_WIN32)
  const int chunk = room > 0x40000000 ? 0x40000000 : static_cast<int>(room);
  const int n = recv(s->handle, reinterpret_cast<char*>(into), chunk, 0);
#else
  const ssize_t n = recv(s->handle, into, room, MSG_DONTWAIT);
#endif
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return front::succeeded();
  }
  // Zero is the peer's orderly close, not an error, hence the code 0.
  if (n == 0) return front::gone(0);
  const int e = lasterror();
  if (wouldblock(e)) return front::timedout();
  if (peergone(e)) return front::gone(e);
  return front::failed("receiving", e);
}

Outcome waitreadable(Socket* s, Nanoseconds deadline) noexcept {
  return waitfor(s, false, deadline) ? front::succeeded() : front::timedout();
}

size_t unsent(Socket* s) noexcept {
#if defined(_WIN32)
  (void)s;
  return 0;
#else
  int queued = 0;
  // SIOCOUTQ counts the bytes in the send queue, including those sent but not yet acknowledged. A
  // failed call is reported as 0.
  return ioctl(s->handle, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
#endif
}

void wake(Socket* s) noexcept {
  // Set before the signal, so that a thread released by it already finds the flag true and does
  // not start another wait.
  s->woken.store(true);
#if defined(_WIN32)
  WSASetEvent(s->wakeup);
#else
  const uint64_t one = 1;
  // Nothing reads the eventfd, so one write keeps it readable. The write can be refused when the
  // counter is full, and then it is readable anyway.
  if (write(s->wakeup, &one, sizeof one) < 0) {
  }
#endif
}

bool woken(Socket* s) noexcept { return s->woken.load(); }

// Takes null and half-built sockets, closing only what was opened, which lets connectto use it on
// its failure paths. No other thread may still be using s, as it is deleted here.
void disconnect(Socket* s) noexcept {
  if (s == nullptr) return;
  if (s->handle != kNone) shut(s->handle);
#if defined(_WIN32)
  if (s->network != WSA_INVALID_EVENT) WSACloseEvent(s->network);
  if (s->wakeup != WSA_INVALID_EVENT) WSACloseEvent(s->wakeup);
#else
  if (s->wakeup >= 0) ::close(s->wakeup);
#endif
  delete s;
}

}  // namespace net
