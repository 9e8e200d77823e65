// quorlen peer: one fake device (a script, docs/peer.md) served on a pty whose slave a link
// names, or as an RFC 2217 server on TCP. One program at a time: each that opens the link or
// connects gets the script from its first line; when it closes, the run ends and the next
// one starts afresh. Everything from the network is parsed by the Telnet parser, which takes
// any bytes; answers go out whole or the connection ends.
#include "portlibs/peer/serve.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "portlibs/net/listen.h"
#include "portlibs/net/telnet.h"
#include "portlibs/peer/replay.h"
#include "portlibs/peer/script.h"

namespace peer {

namespace {

volatile sig_atomic_t stopping = 0;
char linkpath[4096];  // the pty link to remove at the end, "" for none

void onsignal(int) {
  stopping = 1;
  if (linkpath[0] != '\0') unlink(linkpath);
  _exit(0);
}

Nanoseconds monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<Nanoseconds>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Milliseconds until `deadline` for poll, at most 100 so that a signal's end is seen.
int pollwait(Nanoseconds deadline) {
  const Nanoseconds left = deadline - monotonic();
  if (left <= 0) return 0;
  return left > 100000000 ? 100 : static_cast<int>((left + 999999) / 1000000);
}

void report(const char* line) { std::fprintf(stderr, "quorlen peer: %s\n", line); }

// --- A pty ---

class PtySide : public Side {
 public:
  explicit PtySide(int master) : master_(master) {}
  Nanoseconds now() override { return monotonic(); }
  long receive(uint8_t* into, size_t room, Nanoseconds deadline) override {
    for (;;) {
      pollfd p = {master_, POLLIN, 0};
      const int r = poll(&p, 1, pollwait(deadline));
      if (r < 0 && errno != EINTR) return -1;
      if (r > 0 && (p.revents & POLLIN) != 0) {
        const ssize_t n = read(master_, into, room);
        if (n > 0) return n;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
      } else if (r > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
        return -1;  // the program closed its end
      }
      if (monotonic() >= deadline) return 0;
    }
  }
  bool transmit(const uint8_t* from, size_t n) override {
    size_t done = 0;
    while (done < n) {
      pollfd p = {master_, POLLOUT, 0};
      const int r = poll(&p, 1, 100);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0 && (p.revents & (POLLHUP | POLLERR)) != 0 && (p.revents & POLLOUT) == 0) return false;
      if (r <= 0) continue;
      const ssize_t w = write(master_, from + done, n - done);
      if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (w > 0) done += static_cast<size_t>(w);
    }
    return true;
  }
  void drive(Signal, bool) override { nolines(); }
  bool await(Signal, bool, Nanoseconds) override {
    nolines();
    return true;
  }
  bool sleep(Nanoseconds deadline) override {
    // Waits, and notices the program going.
    while (monotonic() < deadline) {
      pollfd p = {master_, 0, 0};
      if (poll(&p, 1, pollwait(deadline)) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) return false;
    }
    return true;
  }
  Settings settings() override {
    Settings s;
    termios t;
    if (tcgetattr(master_, &t) != 0) return s;
    static const struct {
      speed_t code;
      int32_t baud;
    } speeds[] = {{B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
                  {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
                  {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                  {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    const speed_t code = cfgetospeed(&t);
    for (const auto& sp : speeds) {
      if (sp.code == code) s.baud = sp.baud;
    }
    s.data = (t.c_cflag & CSIZE) == CS5 ? 5 : (t.c_cflag & CSIZE) == CS6 ? 6 : (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    s.parity = 'N';
    if ((t.c_cflag & PARENB) != 0) {
#if defined(CMSPAR)
      if ((t.c_cflag & CMSPAR) != 0) {
        s.parity = (t.c_cflag & PARODD) != 0 ? 'M' : 'S';
      } else
#endif
      {
        s.parity = (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
      }
    }
    s.stophalves = (t.c_cflag & CSTOPB) != 0 ? 4 : 2;
    return s;
  }
  void say(const char* line) override { report(line); }

 private:
  void nolines() {
    if (told_) return;
    told_ = true;
    report("a pty has no modem lines: the script's set and await do nothing here (use --rfc2217 for them)");
  }
  int master_;
  bool told_ = false;
};

int servepty(const Script& script, const char* link, bool once) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "quorlen peer: no pty: %s\n", std::strerror(errno));
    return 1;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const char* slave = ptsname(master);
  // The link is made new: one that is there (perhaps another user's) is never replaced.
  if (slave == nullptr || symlink(slave, link) != 0) {
    std::fprintf(stderr, "quorlen peer: %s: %s%s\n", link, std::strerror(errno),
                 errno == EEXIST ? " (remove it, or name another link)" : "");
    close(master);
    return 1;
  }
  std::snprintf(linkpath, sizeof linkpath, "%s", link);
  // Opened and closed once, the slave hangs up the master until a program opens it.
  const int once_opened = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (once_opened >= 0) close(once_opened);
  // Raw, as a device's line is: no echo, no line editing, no translation.
  termios t;
  if (tcgetattr(master, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
  }
  std::printf("quorlen peer: serving on %s (%s)\n", link, slave);
  std::fflush(stdout);
  PtySide side(master);
  do {
    // Until a program opens the slave, the master hangs up.
    for (;;) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 20) >= 0 && (p.revents & POLLHUP) == 0) break;
      struct timespec rest = {0, 20000000};
      nanosleep(&rest, nullptr);
    }
    run(script, &side);
    // What the program did not read is dropped with it.
    tcflush(master, TCIOFLUSH);
    struct timespec rest = {0, 20000000};
    nanosleep(&rest, nullptr);
  } while (!once && stopping == 0);
  unlink(link);
  linkpath[0] = '\0';
  close(master);
  return 0;
}

// --- RFC 2217 ---

class NetSide : public Side, public telnet::Handler {
 public:
  explicit NetSide(int fd) : fd_(fd) {}
  Nanoseconds now() override { return monotonic(); }
  long receive(uint8_t* into, size_t room, Nanoseconds deadline) override {
    for (;;) {
      if (count_ > 0) {
        size_t n = 0;
        while (n < room && count_ > 0) {
          into[n++] = data_[head_];
          head_ = (head_ + 1) % kRoom;
          --count_;
        }
        return static_cast<long>(n);
      }
      if (!pump(deadline)) return -1;
      if (count_ == 0 && monotonic() >= deadline) return 0;
    }
  }
  bool transmit(const uint8_t* from, size_t n) override {
    uint8_t escaped[8192];
    size_t done = 0;
    while (done < n) {
      size_t length = 0;
      done += telnet::escape(from + done, n - done, escaped, sizeof escaped, &length);
      if (!sendall(escaped, length)) return false;
    }
    return true;
  }
  void drive(Signal which, bool on) override {
    static const uint8_t bits[] = {telnet::kCtsOn, telnet::kDsrOn, telnet::kDcdOn, telnet::kRiOn};
    const uint8_t bit = bits[static_cast<int>(which) & 3];
    const uint8_t before = lines_;
    lines_ = static_cast<uint8_t>(on ? lines_ | bit : lines_ & ~bit);
    if (lines_ != before) notifylines(before);
  }
  bool await(Signal which, bool on, Nanoseconds deadline) override {
    for (;;) {
      if ((which == Signal::rts ? rts_ : dtr_) == on) return true;
      if (!pump(deadline)) return false;
      if (monotonic() >= deadline) return (which == Signal::rts ? rts_ : dtr_) == on;
    }
  }
  bool sleep(Nanoseconds deadline) override {
    while (monotonic() < deadline) {
      if (!pump(deadline)) return false;
    }
    return true;
  }
  Settings settings() override { return settings_; }
  void say(const char* line) override { report(line); }

  // telnet::Handler: what the client sends.
  void data(uint8_t byte) override {
    if (count_ == kRoom) return;  // the script reads on; past 64 KiB unread, bytes are lost
    data_[(head_ + count_) % kRoom] = byte;
    ++count_;
  }
  void command(uint8_t verb, uint8_t option) override {
    uint8_t out[3];
    const bool ours = option == telnet::kComPort || option == telnet::kBinary || option == telnet::kSuppressGoAhead;
    if (verb == telnet::kWill) {
      sendall(out, telnet::command(ours ? telnet::kDo : telnet::kDont, option, out));
    } else if (verb == telnet::kDo) {
      const bool will = option == telnet::kBinary || option == telnet::kSuppressGoAhead;
      sendall(out, telnet::command(will ? telnet::kWill : telnet::kWont, option, out));
    }
  }
  void subnegotiation(uint8_t option, const uint8_t* p, size_t n) override {
    if (option != telnet::kComPort || n < 1) return;
    const uint8_t what = p[0];
    uint8_t value[4] = {};
    size_t length = 1;
    switch (what) {
      case telnet::kSetBaudRate:
        if (n >= 5) {
          const uint32_t asked = static_cast<uint32_t>(p[1]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                                 static_cast<uint32_t>(p[3]) << 8 | p[4];
          if (asked > 0 && asked <= 4000000) settings_.baud = static_cast<int32_t>(asked);
        }
        for (int k = 0; k < 4; ++k) value[k] = static_cast<uint8_t>(static_cast<uint32_t>(settings_.baud) >> (24 - 8 * k));
        length = 4;
        break;
      case telnet::kSetDataSize:
        if (n >= 2 && p[1] >= 5 && p[1] <= 8) settings_.data = p[1];
        value[0] = static_cast<uint8_t>(settings_.data);
        break;
      case telnet::kSetParity: {
        static const char parities[] = "?NOEMS";
        if (n >= 2 && p[1] >= 1 && p[1] <= 5) settings_.parity = parities[p[1]];
        value[0] = static_cast<uint8_t>(std::strchr(parities, settings_.parity) - parities);
        break;
      }
      case telnet::kSetStopSize:
        if (n >= 2 && p[1] >= 1 && p[1] <= 3) settings_.stophalves = p[1] == 1 ? 2 : p[1] == 2 ? 4 : 3;
        value[0] = static_cast<uint8_t>(settings_.stophalves == 2 ? 1 : settings_.stophalves == 4 ? 2 : 3);
        break;
      case telnet::kSetControl:
        value[0] = n >= 2 ? p[1] : 0;
        if (n >= 2) {
          if (p[1] == telnet::kDtrOn) dtr_ = true;
          if (p[1] == telnet::kDtrOff) dtr_ = false;
          if (p[1] == telnet::kRtsOn) rts_ = true;
          if (p[1] == telnet::kRtsOff) rts_ = false;
          if (p[1] == 7) value[0] = dtr_ ? telnet::kDtrOn : telnet::kDtrOff;   // DTR asked
          if (p[1] == 10) value[0] = rts_ ? telnet::kRtsOn : telnet::kRtsOff;  // RTS asked
          if (p[1] == 0) value[0] = telnet::kNoFlowControl;
        }
        break;
      case telnet::kSetModemStateMask:
      case telnet::kSetLineStateMask:
      case telnet::kPurgeData:
        value[0] = n >= 2 ? p[1] : 0;
        break;
      default:
        return;  // signatures and what this device does not do: no answer
    }
    uint8_t out[6 + 2 * sizeof value];
    sendall(out, telnet::comport(static_cast<uint8_t>(what + telnet::kServerOffset), value, length, out));
    if (what == telnet::kSetModemStateMask) notifylines(lines_);
  }

  bool closed() const { return closed_; }
  // Reads what the client sent until `deadline` (at most 100 ms at a time), answering its
  // negotiation: false when it has gone.
  bool pump(Nanoseconds deadline) {
    if (closed_) return false;
    pollfd p = {fd_, POLLIN, 0};
    const int r = poll(&p, 1, pollwait(deadline));
    if (r < 0 && errno != EINTR) closed_ = true;
    if (r > 0) {
      uint8_t block[4096];
      const ssize_t n = recv(fd_, block, sizeof block, 0);
      if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) {
        closed_ = true;
      } else if (n > 0) {
        parser_.feed(block, static_cast<size_t>(n), *this);
      }
    }
    return !closed_ && stopping == 0;
  }

 private:
  static constexpr size_t kRoom = 65536;

  void notifylines(uint8_t before) {
    const uint8_t changed = static_cast<uint8_t>((before ^ lines_) >> 4);
    const uint8_t state = static_cast<uint8_t>(lines_ | changed);
    uint8_t out[8];
    sendall(out, telnet::comport(telnet::kNotifyModemState + telnet::kServerOffset, &state, 1, out));
  }

  // Sends all of `bytes`, waiting for room up to 5 s at a time: a client that reads
  // nothing for that long is dropped.
  bool sendall(const uint8_t* bytes, size_t n) {
    if (!closed_ && !net::sendall(fd_, bytes, n, 5000)) closed_ = true;
    return !closed_;
  }

  int fd_;
  telnet::Parser parser_;
  uint8_t data_[kRoom];
  size_t head_ = 0, count_ = 0;
  bool rts_ = false, dtr_ = false, closed_ = false;
  uint8_t lines_ = 0;
  Settings settings_;
};

int servenet(const Script& script, const char* where, bool once) {
  net::Listening listening;
  if (const int refused = net::listenon(where, "quorlen peer: --rfc2217", false, 1, stderr, &listening)) {
    return refused;
  }
  const int listener = listening.fd;
  const int on = 1;
  std::printf("quorlen peer: serving on rfc2217://%s:%s\n", listening.host, listening.service);
  std::fflush(stdout);
  do {
    // accept, not accept4: the oldest C library we build for has no accept4.
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    NetSide* side = new (std::nothrow) NetSide(fd);
    if (side != nullptr) {
      run(script, side);
      delete side;
    }
    close(fd);
  } while (!once && stopping == 0);
  close(listener);
  return 0;
}

}  // namespace

Side* rfc2217side(int fd) { return new (std::nothrow) NetSide(fd); }
void destroyside(Side* side) { delete side; }

int serve(int argc, char** argv) {
  const char* usage =
      "usage: quorlen peer (SCRIPT | --replay LOG [--speed FACTOR] [--session N]) (--pty LINK | --rfc2217 "
      "[HOST:]PORT) [--once]\n";
  const char* file = nullptr;
  const char* link = nullptr;
  const char* where = nullptr;
  bool once = false;
  bool replay = false;
  Replay how;
  for (int k = 0; k < argc; ++k) {
    char* end = nullptr;
    if (std::strcmp(argv[k], "--pty") == 0 && k + 1 < argc) {
      link = argv[++k];
    } else if (std::strcmp(argv[k], "--rfc2217") == 0 && k + 1 < argc) {
      where = argv[++k];
    } else if (std::strcmp(argv[k], "--once") == 0) {
      once = true;
    } else if (std::strcmp(argv[k], "--replay") == 0 && k + 1 < argc && file == nullptr) {
      file = argv[++k];
      replay = true;
    } else if (std::strcmp(argv[k], "--speed") == 0 && k + 1 < argc) {
      how.speed = std::strtod(argv[++k], &end);
      if (*end != '\0' || !(how.speed > 0) || how.speed > 1e6) {
        std::fprintf(stderr, "quorlen peer: --speed %s: a factor above 0 (2: twice as fast)\n", argv[k]);
        return 2;
      }
    } else if (std::strcmp(argv[k], "--session") == 0 && k + 1 < argc) {
      const long n = std::strtol(argv[++k], &end, 10);
      if (*end != '\0' || n < 1 || n > 1000000) {
        std::fprintf(stderr, "quorlen peer: --session %s: a number from 1 (the log's first OPENCOM)\n", argv[k]);
        return 2;
      }
      how.session = static_cast<int>(n);
    } else if (argv[k][0] != '-' && file == nullptr) {
      file = argv[k];
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (file == nullptr || (link == nullptr) == (where == nullptr)) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (replay) {
    // --replay names a log, not a script.
    char head[sizeof kSpyLogHead] = "";
    FILE* f = std::fopen(file, "rb");
    const size_t n = f != nullptr ? std::fread(head, 1, sizeof head - 1, f) : 0;
    if (f != nullptr) std::fclose(f);
    if (f != nullptr && !isspylog(head, n)) {
      std::fprintf(stderr, "quorlen peer: --replay %s: not a spy log (its first line is not \"%s...\")\n", file,
                   kSpyLogHead);
      return 1;
    }
  }
  int line = 0;
  char why[256];
  Script* script = loadreplay(file, how, &line, why, sizeof why);
  if (script == nullptr) {
    if (line > 0) {
      std::fprintf(stderr, "quorlen peer: %s line %d: %s\n", file, line, why);
    } else {
      std::fprintf(stderr, "quorlen peer: %s: %s\n", file, why);
    }
    return 1;
  }
  struct sigaction action{};
  action.sa_handler = onsignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int status = link != nullptr ? servepty(*script, link, once) : servenet(*script, where, once);
  destroy(script);
  return status;
}

}  // namespace peer
