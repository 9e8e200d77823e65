// quorlen serve (Linux): a port library served to clients over TCP. Each connection has a
// thread of its own; it says HELLO with the token within 5 s or is let go; then each CALL is
// checked against the allow-list and made on the library, and answered with the result, what
// the procedure wrote and the reason lines the library said meanwhile (its standard error goes
// to a pipe the server reads). A frame once begun must end within 5 s, an answer the client
// does not take within 5 s ends the connection: a stalled client holds up only its thread.
#include "portlibs/remote/server.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "contract/procedures.h"
#include "portlibs/front/description.h"
#include "portlibs/net/listen.h"
#include "portlibs/remote/allow.h"
#include "portlibs/remote/protocol.h"

namespace remote {
namespace {

constexpr int kMostClients = 16;
constexpr int kFrameWait = 5000;  // ms for the rest of a frame, or for an answer to leave

volatile sig_atomic_t stopping = 0;
void onsignal(int) { stopping = 1; }

FILE* said = stderr;  // the server's own lines: the standard error it started with

// The library's procedures.
struct Library {
#define QUORLEN_REMOTE_FIELD(NAME, RESULT, PARAMETERS) port::NAME::type NAME = nullptr;
  QUORLEN_PORT_PROCEDURES(QUORLEN_REMOTE_FIELD)
#undef QUORLEN_REMOTE_FIELD
};
Library lib;
Allowed allowed;
char token[kLongestToken + 1];
size_t tokenlength = 0;
std::mutex timing;   // the library's time-out, which READBYTES and SENDBYTES set to their waits
QuorlenReadAheadProcedure readahead = nullptr;  // ours have it; another library: none
std::mutex counting;
int clients = 0;     // guarded by counting
int reasons = -1;    // the read end of the library's standard error

// The library's reason lines said since the last time, at most kMostReasons of them.
struct Reasons {
  int count = 0;
  char line[kMostReasons][kLongestReason + 1];
};
std::mutex reasonlock;
char partial[4096];
size_t partialn = 0;

void takereasons(Reasons* r) {
  std::lock_guard<std::mutex> hold(reasonlock);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(reasons, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t k = 0; k < n; ++k) {
      if (buffer[k] != '\n') {
        if (partialn < sizeof partial - 1) partial[partialn++] = buffer[k];
        continue;
      }
      partial[partialn] = '\0';
      if (r->count < kMostReasons) {
        std::snprintf(r->line[r->count++], kLongestReason + 1, "%.*s", static_cast<int>(kLongestReason), partial);
      }
      std::fprintf(said, "quorlen serve: the library: %s\n", partial);
      partialn = 0;
    }
  }
}

// Reads exactly n bytes, waiting at most `wait` ms for each part once the first came
// (`idle`: no limit for the first byte). False when the client went, stalled or the server
// stops.
bool readall(int fd, uint8_t* into, size_t n, bool idle) {
  size_t got = 0;
  while (got < n) {
    pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, idle && got == 0 ? 500 : kFrameWait);
    if (r < 0 && errno == EINTR) continue;
    if (stopping) return false;
    if (r == 0) {
      if (idle && got == 0) continue;
      return false;
    }
    const ssize_t k = recv(fd, into + got, n - got, 0);
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

bool sendframe(int fd, Kind kind, const uint8_t* payload, size_t n) {
  uint8_t h[kHead];
  head(h, kind, n);
  return net::sendall(fd, h, kHead, kFrameWait) && net::sendall(fd, payload, n, kFrameWait);
}

bool sametoken(const char* given, size_t n) {
  // Constant in time over the token's length, whatever the given one holds.
  unsigned diff = n == tokenlength ? 0 : 1;
  for (size_t k = 0; k < tokenlength; ++k) diff |= static_cast<uint8_t>(token[k] ^ (k < n ? given[k] : 0));
  return diff == 0;
}

// One call: its answer into `w`. False for a call that does not read.
struct Answer {
  uint32_t result = 0;
  bool refused = false;
  char why[kLongestReason + 1] = "";
};

bool perform(Procedure p, Reader* r, Writer* out, Answer* a, uint8_t* scratch, size_t scratchsize) {
  uint16_t h = 0;
  uint8_t b = 0;
  int32_t i = 0;
  uint32_t u = 0;
  const char* s = nullptr;
  size_t sn = 0;
  const uint8_t* data = nullptr;
  // The family's check, then the call.
  if (!allows(allowed, p, r, a->why, sizeof a->why)) {
    a->refused = true;
    return true;
  }
  switch (p) {
#define AXIS(NAME) \
  case Procedure::NAME: a->result = static_cast<uint32_t>(lib.NAME()); return r->done();
    AXIS(JOYX) AXIS(JOYY) AXIS(JOYZ) AXIS(JOYR) AXIS(JOYU) AXIS(JOYV) AXIS(JOYBUTTON)
    AXIS(CLOSECOM) AXIS(READBYTE) AXIS(SOUNDIS) AXIS(SOUNDBUSY) AXIS(SOUNDCAPIN) AXIS(SOUNDCAPOUT)
    AXIS(SOUNDGETRATE) AXIS(SOUNDGETBYTES) AXIS(TIMEINIT) AXIS(TIMEREAD) AXIS(TIMEINITUS) AXIS(TIMEREADUS)
    AXIS(DSR) AXIS(CTS) AXIS(RI) AXIS(DCD)
#undef AXIS
    case Procedure::JOYSTICK: {
      int32_t v[7] = {};
      a->result = static_cast<uint32_t>(lib.JOYSTICK(v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6));
      for (int32_t x : v) out->i32(x);
      return r->done();
    }
    case Procedure::INPORT:
      if (!r->u16(&h) || !r->done()) return false;
      a->result = static_cast<uint32_t>(lib.INPORT(h));
      return true;
    case Procedure::OUTPORT:
      if (!r->u16(&h) || !r->u8(&b) || !r->done()) return false;
      a->result = static_cast<uint32_t>(lib.OUTPORT(h, b));
      return true;
    case Procedure::OPENCOM: {
      if (!r->text(&s, &sn) || !r->done() || sn > 255) return false;
      char text[256];
      std::memcpy(text, s, sn);
      text[sn] = '\0';
      a->result = static_cast<uint32_t>(lib.OPENCOM(text));
      return true;
    }
#define ONEINT(NAME) \
  case Procedure::NAME: \
    if (!r->i32(&i) || !r->done()) return false; \
    a->result = static_cast<uint32_t>(lib.NAME(i)); \
    return true;
    ONEINT(RTS) ONEINT(TXD) ONEINT(DTR) ONEINT(TIMEOUT) ONEINT(SOUNDSETRATE) ONEINT(SOUNDSETBYTES) ONEINT(DELAY)
#undef ONEINT
    case Procedure::SENDBYTE:
      if (!r->u16(&h) || !r->done()) return false;
      a->result = static_cast<uint32_t>(lib.SENDBYTE(h));
      return true;
    case Procedure::DELAYUS:
      if (!r->u32(&u) || !r->done()) return false;
      a->result = static_cast<uint32_t>(lib.DELAYUS(u));
      return true;
    case Procedure::REALTIME:
      if (!r->u16(&h) || !r->done()) return false;
      a->result = static_cast<uint32_t>(lib.REALTIME(h));
      return true;
    case Procedure::SOUNDIN: {
      if (!r->u32(&u) || !r->done()) return false;
      const int32_t width = lib.SOUNDGETBYTES();
      if (width < 1 || width > 2 || u > scratchsize / 2) return false;
      std::memset(scratch, width == 1 ? 0x80 : 0, u * static_cast<size_t>(width));
      a->result = static_cast<uint32_t>(lib.SOUNDIN(scratch, u));
      out->u32(u * static_cast<uint32_t>(width));
      out->bytes(scratch, u * static_cast<size_t>(width));
      return true;
    }
    case Procedure::SOUNDOUT: {
      uint32_t n = 0;
      if (!r->u32(&u) || !r->u32(&n) || !r->bytes(n, &data) || !r->done()) return false;
      const int32_t width = lib.SOUNDGETBYTES();
      // The samples as the library's width lays them out, or nothing played.
      if (width < 1 || width > 2 || n != u * static_cast<uint32_t>(width) || n > scratchsize) return false;
      std::memcpy(scratch, data, n);
      a->result = static_cast<uint32_t>(lib.SOUNDOUT(scratch, u));
      return true;
    }
    case Procedure::READBYTES: {
      if (!r->u32(&u) || !r->i32(&i) || !r->done() || u == 0 || u > kMostBytes || i < 0) return false;
      size_t n = 0;
      // The first byte waited for as the client's call waits; the rest that READBYTE would
      // answer now taken with it, where the library tells them (ours do), never by lowering
      // the time-out, which a send on another connection, or the library's own, would meet.
      {
        std::lock_guard<std::mutex> hold(timing);
        lib.TIMEOUT(i);
      }
      const int32_t first = lib.READBYTE();
      if (first >= 0) {
        scratch[n++] = static_cast<uint8_t>(first);
        if (readahead != nullptr && u > 1) {
          const int32_t more = readahead(scratch + 1, static_cast<int32_t>(u - 1));
          if (more > 0 && static_cast<uint32_t>(more) < u) n += static_cast<size_t>(more);
        }
      }
      a->result = static_cast<uint32_t>(n);
      out->u32(static_cast<uint32_t>(n));
      out->bytes(scratch, n);
      return true;
    }
    case Procedure::SENDBYTES: {
      uint32_t n = 0;
      if (!r->i32(&i) || i < 0 || !r->u32(&n) || n > kMostBytes || !r->bytes(n, &data) || !r->done()) return false;
      // Room waited for as the client's call waits.
      {
        std::lock_guard<std::mutex> hold(timing);
        lib.TIMEOUT(i);
      }
      uint32_t k = 0;
      while (k < n && lib.SENDBYTE(data[k]) == 1) ++k;
      a->result = k;
      return true;
    }
    case Procedure::count:
      break;
  }
  return false;
}

struct Client {
  int fd;
  char who[NI_MAXHOST + NI_MAXSERV + 4];
};

void serveconnection(const Client* c);

void* serveclient(void* argument) {
  Client* c = static_cast<Client*>(argument);
  serveconnection(c);
  close(c->fd);
  delete c;
  std::lock_guard<std::mutex> hold(counting);
  --clients;
  return nullptr;
}

// One connection, until it ends; the descriptor stays the caller's.
void serveconnection(const Client* c) {
  const int fd = c->fd;
  auto* in = static_cast<uint8_t*>(std::malloc(kLargestFrame));
  auto* out = static_cast<uint8_t*>(std::malloc(kLargestFrame));
  auto* scratch = static_cast<uint8_t*>(std::malloc(kLargestFrame));
  auto* r = static_cast<Reasons*>(std::malloc(sizeof(Reasons)));
  uint8_t h[kHead];
  Kind kind;
  size_t n = 0;
  bool welcomed = false;
  if (in == nullptr || out == nullptr || scratch == nullptr || r == nullptr) goto end;
  // HELLO within 5 s: the magic, the version, the token.
  {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, kFrameWait) <= 0 || !readall(fd, h, kHead, false) || !readhead(h, &kind, &n) ||
        kind != Kind::hello || n > 4 + 1 + 1 + kLongestToken || !readall(fd, in, n, false)) {
      std::fprintf(said, "quorlen serve: %s: no HELLO: let go\n", c->who);
      goto end;
    }
    Reader hello(in, n);
    const uint8_t* magic = nullptr;
    uint8_t version = 0, length = 0;
    const uint8_t* given = nullptr;
    const bool read = hello.bytes(4, &magic) && hello.u8(&version) && hello.u8(&length) &&
                      hello.bytes(length, &given) && hello.done();
    const char* why = nullptr;
    if (!read || std::memcmp(magic, kMagic, 4) != 0) {
      why = "not a Quorlen client";
    } else if (version != kVersion) {
      why = "the client speaks another version of the protocol";
    } else if (!sametoken(reinterpret_cast<const char*>(given), length)) {
      why = "wrong token";
    }
    if (why != nullptr) {
      std::fprintf(said, "quorlen serve: %s: refused: %s\n", c->who, why);
      sendframe(fd, Kind::refused, reinterpret_cast<const uint8_t*>(why), std::strlen(why));
      goto end;
    }
    const uint8_t welcome[1] = {kVersion};
    if (!sendframe(fd, Kind::welcome, welcome, 1)) goto end;
    welcomed = true;
    std::fprintf(said, "quorlen serve: %s: welcome\n", c->who);
  }
  while (!stopping) {
    if (!readall(fd, h, kHead, true) || !readhead(h, &kind, &n) || kind != Kind::call || n < 5 ||
        !readall(fd, in, n, false)) {
      break;
    }
    Reader call(in, n);
    uint32_t id = 0;
    uint8_t which = 0;
    call.u32(&id);
    call.u8(&which);
    if (which >= kProcedures) break;
    // The answer: id, status, result, out data, reasons.
    Writer w(out, kLargestFrame);
    w.u32(id);
    const size_t statusat = w.size();
    w.u8(0);
    const size_t resultat = w.size();
    w.u32(0);
    Answer a;
    takereasons(r);  // what came before this call is not its own
    r->count = 0;
    const bool good = perform(static_cast<Procedure>(which), &call, &w, &a, scratch, kLargestFrame / 2);
    if (!good) {
      std::fprintf(said, "quorlen serve: %s: a malformed %s: let go\n", c->who,
                   procedurename(static_cast<Procedure>(which)));
      break;
    }
    takereasons(r);
    if (a.refused) {
      // Nothing of the library's: the status and why.
      w = Writer(out, kLargestFrame);
      w.u32(id);
      w.u8(1);
      w.u32(0);
      std::snprintf(r->line[0], kLongestReason + 1, "%s", a.why);
      r->count = 1;
    } else {
      out[statusat] = 0;
      out[resultat] = static_cast<uint8_t>(a.result);
      out[resultat + 1] = static_cast<uint8_t>(a.result >> 8);
      out[resultat + 2] = static_cast<uint8_t>(a.result >> 16);
      out[resultat + 3] = static_cast<uint8_t>(a.result >> 24);
    }
    w.u8(static_cast<uint8_t>(r->count));
    for (int k = 0; k < r->count; ++k) w.text(r->line[k], std::strlen(r->line[k]));
    if (!w.ok() || !sendframe(fd, Kind::answer, out, w.size())) break;
  }
end:
  if (welcomed) std::fprintf(said, "quorlen serve: %s: gone\n", c->who);
  std::free(in);
  std::free(out);
  std::free(scratch);
  std::free(r);
}

// The token from `file` (its first line), or one made and printed.
bool readtoken(const char* file) {
  if (file == nullptr) {
    uint8_t random[16];
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, random, sizeof random) != static_cast<ssize_t>(sizeof random)) {
      std::fprintf(said, "quorlen serve: no random numbers for a token: %s\n", std::strerror(errno));
      if (fd >= 0) close(fd);
      return false;
    }
    close(fd);
    for (size_t k = 0; k < sizeof random; ++k) std::snprintf(token + 2 * k, 3, "%02x", random[k]);
    tokenlength = 2 * sizeof random;
    std::printf("quorlen serve: token %s (put it in a file the client names: QUORLEN_REMOTE_TOKEN_FILE)\n", token);
    return true;
  }
  FILE* f = std::fopen(file, "rb");
  if (f == nullptr) {
    std::fprintf(said, "quorlen serve: --token-file %s: %s\n", file, std::strerror(errno));
    return false;
  }
  struct stat st{};
  if (fstat(fileno(f), &st) == 0 && (st.st_mode & 077) != 0) {
    std::fprintf(said, "quorlen serve: --token-file %s: readable by others than its owner (chmod 600 it)\n", file);
  }
  const size_t n = std::fread(token, 1, kLongestToken, f);
  std::fclose(f);
  tokenlength = n;
  while (tokenlength > 0 && (token[tokenlength - 1] == '\n' || token[tokenlength - 1] == '\r' ||
                             token[tokenlength - 1] == ' ')) {
    --tokenlength;
  }
  token[tokenlength] = '\0';
  if (std::memchr(token, '\n', tokenlength) != nullptr || tokenlength == 0) {
    std::fprintf(said, "quorlen serve: --token-file %s: one line of 1 to %zu characters\n", file, kLongestToken);
    return false;
  }
  return true;
}

// The library at `path`, every procedure of the contract in it.
bool load(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(said, "quorlen serve: --port %s: %s\n", path, dlerror());
    return false;
  }
  bool whole = true;
#define QUORLEN_REMOTE_BIND(NAME, RESULT, PARAMETERS)                                        \
  lib.NAME = reinterpret_cast<port::NAME::type>(dlsym(handle, #NAME));                      \
  if (lib.NAME == nullptr) {                                                                \
    std::fprintf(said, "quorlen serve: --port %s: no procedure %s\n", path, #NAME);         \
    whole = false;                                                                          \
  }
  QUORLEN_PORT_PROCEDURES(QUORLEN_REMOTE_BIND)
#undef QUORLEN_REMOTE_BIND
  readahead = reinterpret_cast<QuorlenReadAheadProcedure>(dlsym(handle, QUORLEN_READAHEAD_PROCEDURE));
  return whole;
}

}  // namespace

bool serveforfuzzing(int fd, const char* list, const char* given) {
  static bool bound = false;
  if (!bound) {
    // Stand-ins for the library's procedures: every one answers 0, the sample width 2.
#define QUORLEN_REMOTE_STUB(NAME, RESULT, PARAMETERS) lib.NAME = [] PARAMETERS -> RESULT { return RESULT{}; };
    QUORLEN_PORT_PROCEDURES(QUORLEN_REMOTE_STUB)
#undef QUORLEN_REMOTE_STUB
    lib.SOUNDGETBYTES = []() -> int32_t { return 2; };
    said = std::fopen("/dev/null", "w");
    if (said == nullptr) said = stderr;
    bound = true;
  }
  char why[256];
  if (!parseallowed(list, &allowed, why, sizeof why)) return false;
  tokenlength = std::strlen(given) < kLongestToken ? std::strlen(given) : kLongestToken;
  std::memcpy(token, given, tokenlength);
  token[tokenlength] = '\0';
  Client c{fd, "fuzzer"};
  serveconnection(&c);
  return true;
}

int serve(int argc, char** argv, const char* besideprobe) {
  const char* usage =
      "usage: quorlen serve [--listen HOST:PORT] [--port LIBRARY] [--allow LIST] [--token-file FILE]\n"
      "LIST: lpt1,lpt2,lpt3,comN,joystick,sound,timing,ports=FIRST-LAST (nothing unless named)\n";
  const char* where = "127.0.0.1:4370";
  const char* library = besideprobe;
  const char* list = "";
  const char* tokenfile = nullptr;
  for (int k = 0; k < argc; ++k) {
    if (std::strcmp(argv[k], "--listen") == 0 && k + 1 < argc) {
      where = argv[++k];
    } else if (std::strcmp(argv[k], "--port") == 0 && k + 1 < argc) {
      library = argv[++k];
    } else if (std::strcmp(argv[k], "--allow") == 0 && k + 1 < argc) {
      list = argv[++k];
    } else if (std::strcmp(argv[k], "--token-file") == 0 && k + 1 < argc) {
      tokenfile = argv[++k];
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  char why[256];
  if (!parseallowed(list, &allowed, why, sizeof why)) {
    std::fprintf(stderr, "quorlen serve: --allow %s: %s\n", list, why);
    return 2;
  }
  if (!readtoken(tokenfile)) return 1;
  // The library's standard error becomes a pipe the server reads; the server keeps its own.
  const int own = dup(2);
  int pipefds[2];
  if (own < 0 || pipe(pipefds) != 0) {
    std::fprintf(stderr, "quorlen serve: no pipe: %s\n", std::strerror(errno));
    return 1;
  }
  said = fdopen(own, "w");
  setvbuf(said, nullptr, _IOLBF, 0);
  fcntl(pipefds[0], F_SETFL, fcntl(pipefds[0], F_GETFL) | O_NONBLOCK);
  fcntl(pipefds[0], F_SETFD, FD_CLOEXEC);
  fcntl(pipefds[1], F_SETFL, fcntl(pipefds[1], F_GETFL) | O_NONBLOCK);
  dup2(pipefds[1], 2);
  close(pipefds[1]);
  reasons = pipefds[0];
  if (!load(library)) return 1;

  net::Listening listening;
  if (const int refused = net::listenon(where, "quorlen serve: --listen", true, 8, said, &listening)) {
    return refused;
  }
  const int listener = listening.fd;
  const int on = 1;
  std::printf("quorlen serve: serving %s on remote://%s:%s\n", library, listening.host, listening.service);
  std::fflush(stdout);

  struct sigaction action{};
  action.sa_handler = onsignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  while (!stopping) {
    pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    sockaddr_storage peer{};
    socklen_t peersize = sizeof peer;
    const int fd = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peersize);
    if (fd < 0) continue;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto* c = new (std::nothrow) Client;
    if (c == nullptr) {
      close(fd);
      continue;
    }
    c->fd = fd;
    char a[NI_MAXHOST] = "?", s[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<sockaddr*>(&peer), peersize, a, sizeof a, s, sizeof s, NI_NUMERICHOST | NI_NUMERICSERV);
    std::snprintf(c->who, sizeof c->who, "%s:%s", a, s);
    {
      std::lock_guard<std::mutex> hold(counting);
      if (clients == kMostClients) {
        std::fprintf(said, "quorlen serve: %s: %d clients already: let go\n", c->who, kMostClients);
        close(fd);
        delete c;
        continue;
      }
      ++clients;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    if (pthread_create(&id, &attributes, serveclient, c) != 0) {
      close(fd);
      delete c;
      std::lock_guard<std::mutex> hold(counting);
      --clients;
    }
    pthread_attr_destroy(&attributes);
  }
  close(listener);
  return 0;
}

}  // namespace remote
