// spy: the hooks of a line that logs what crosses it, over the hooks of the line it wraps.
// A record is formatted on the calling thread into the line's buffer; the writer thread
// swaps the buffer for its second one and writes that, so a call waits at most for the
// buffer's lock, never for the file.
#include "portlibs/front/spy.h"
#include "portlibs/front/spylog.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "portlibs/front/front.h"

namespace front {
namespace {

constexpr size_t kBuffer = 256 * 1024;  // bytes of records waiting for the writer, per line
constexpr size_t kBytesPerRecord = 64;  // bytes of data shown on one line of the log
constexpr size_t kPath = 4096;

struct SpyLine {
  const SerialHooks* inner = nullptr;
  Line* line = nullptr;
  Nanoseconds opened = 0;
  int fd = -1;
  char name[kPath + 32] = {};
  char path[kPath] = {};
  // Guarded by spylock:
  char* filling = nullptr;  // records the calls append
  size_t used = 0;
  char* writing = nullptr;  // the writer's, while it writes
  size_t dropped = 0;       // records that found the buffer full, not yet logged as such
  bool failed = false;      // the log is not written (it did not open, or a write failed)
  bool finished = false;    // freed: the writer closes the log once it is written
  bool bitsknown = false;
  unsigned bits = 0;        // the device's lines as last logged
  SpyLine* next = nullptr;
};

std::mutex spylock;
std::condition_variable spywake;
SpyLine* lines = nullptr;    // lines with a log, guarded by spylock
bool writerstarted = false;  // guarded by spylock
bool writerup = false;       // the writer takes what the lines finish

SpyLine* spy(Line* line) { return reinterpret_cast<SpyLine*>(line); }

int openlog(const char* path) {
#if defined(_WIN32)
  return _open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
  // Not through a link planted where the log goes; readable by its owner only, as the bytes
  // of a line may be secret. Without waiting: a FIFO nobody reads does not open, one whose
  // reader stops reading holds up only the writer, which gives up when the library goes.
  return open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
#endif
}

bool writeall(int fd, const char* from, size_t n, long* error) {
  while (n > 0) {
#if defined(_WIN32)
    const int put = _write(fd, from, static_cast<unsigned>(n > 65536 ? 65536 : n));
#else
    const ssize_t put = write(fd, from, n);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !stopping()) {
      pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
#endif
    if (put <= 0) {
      *error = put < 0 ? errno : 0;
      return false;
    }
    from += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

void closelog(int fd) {
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
}

void freespy(SpyLine* s) {
  if (s->fd >= 0) closelog(s->fd);
  std::free(s->filling);
  std::free(s->writing);
  delete s;
}

void saylogfailed(SpyLine* s, const char* what, long code) {
  char text[200] = "";
  if (code != 0) kBackend.system->errortext(code, text, sizeof text);
  tell({"serial", s->name, "spy log", code}, "%s: the spy log %s %s%s%s: the line goes on without it",
       s->name, s->path, what, text[0] != '\0' ? ": " : "", text);
}

// The time of a record: seconds since the line opened.
int stamp(const SpyLine* s, char* into, size_t size) {
  const Nanoseconds t = now() - s->opened;
  return std::snprintf(into, size, "%lld.%06lld ", static_cast<long long>(t / 1000000000),
                       static_cast<long long>(t % 1000000000 / 1000));
}

// Appends one record, its time first (taken here, so the log's times never go back); the
// caller holds spylock. The last bytes of the buffer are kept for the line's close and the
// count of what was not logged before it, so a log that fell behind still ends as it should.
constexpr size_t kKept = 512;
void appendlocked(SpyLine* s, const char* text, size_t n, bool closing = false) {
  if (s->failed) return;
  const size_t room = closing ? kBuffer : kBuffer - kKept;
  char time[32];
  size_t t = static_cast<size_t>(stamp(s, time, sizeof time));
  if (s->dropped > 0) {
    char note[96];
    const size_t k = static_cast<size_t>(
        std::snprintf(note, sizeof note, "# %zu records not logged: the log fell behind\n", s->dropped));
    if (s->used + t + k + t + n > room) {
      ++s->dropped;
      return;
    }
    std::memcpy(s->filling + s->used, time, t);
    std::memcpy(s->filling + s->used + t, note, k);
    s->used += t + k;
    s->dropped = 0;
  }
  if (s->used + t + n > room) {
    ++s->dropped;
    return;
  }
  std::memcpy(s->filling + s->used, time, t);
  std::memcpy(s->filling + s->used + t, text, n);
  s->used += t + n;
  spywake.notify_one();
}

void record(SpyLine* s, const char* format, ...) QUORLEN_PRINTF(2, 3);
void record(SpyLine* s, const char* format, ...) {
  char text[kPath + 256];
  va_list arguments;
  va_start(arguments, format);
  const int k = std::vsnprintf(text, sizeof text - 1, format, arguments);
  va_end(arguments);
  size_t n = k < 0 ? 0 : static_cast<size_t>(k) < sizeof text - 1 ? static_cast<size_t>(k) : sizeof text - 2;
  text[n++] = '\n';
  std::lock_guard<std::mutex> hold(spylock);
  appendlocked(s, text, n);
}

// Bytes as a quoted text with the script language's escapes, one record a line of at most
// kBytesPerRecord bytes (a line also ends after a newline byte, as people read them).
void recordbytes(SpyLine* s, const char* who, const uint8_t* bytes, size_t n) {
  size_t k = 0;
  while (k < n) {
    char text[16 + kBytesPerRecord * 4 + 4];
    size_t m = static_cast<size_t>(std::snprintf(text, sizeof text, "%s \"", who));
    for (size_t taken = 0; k < n && taken < kBytesPerRecord; ++taken) {
      const uint8_t b = bytes[k++];
      m += escapebyte(b, text + m);
      if (b == '\n') break;
    }
    text[m++] = '"';
    text[m++] = '\n';
    std::lock_guard<std::mutex> hold(spylock);
    appendlocked(s, text, m);
  }
}

// Logs the device's lines where they differ from what the log last said.
void notebits(SpyLine* s, unsigned bits) {
  static const struct {
    unsigned bit;
    const char* name;
  } kLines[] = {{kCts, "cts"}, {kDsr, "dsr"}, {kDcd, "dcd"}, {kRi, "ri"}};
  unsigned changed;
  {
    std::lock_guard<std::mutex> hold(spylock);
    changed = s->bitsknown ? bits ^ s->bits : kCts | kDsr | kDcd | kRi;
    s->bits = bits;
    s->bitsknown = true;
  }
  for (const auto& l : kLines) {
    if ((changed & l.bit) != 0) record(s, "device %s %s", l.name, (bits & l.bit) != 0 ? "on" : "off");
  }
}

void pollinputs(SpyLine* s) {
  unsigned bits = 0;
  if (ok(s->inner->inputs(s->line, &bits))) notebits(s, bits);
}

// Writes what the lines logged; closes the logs of lines freed once they are written. Ends
// at the library's end with every buffer written.
void* writer(void*) {
  std::unique_lock<std::mutex> hold(spylock);
  for (;;) {
    SpyLine* s = lines;
    while (s != nullptr && s->used == 0 && !s->finished) s = s->next;
    if (s == nullptr) {
      if (stopping()) break;
      spywake.wait_for(hold, std::chrono::milliseconds(100));
      continue;
    }
    if (s->used > 0 && !s->failed) {
      char* full = s->filling;
      const size_t n = s->used;
      s->filling = s->writing;
      s->writing = full;
      s->used = 0;
      hold.unlock();
      long error = 0;
      const bool written = writeall(s->fd, full, n, &error);
      hold.lock();
      if (!written) {
        s->failed = true;
        hold.unlock();
        saylogfailed(s, "is not written", error);
        hold.lock();
      }
      continue;
    }
    s->used = 0;
    if (s->finished) {
      SpyLine** at = &lines;
      while (*at != s) at = &(*at)->next;
      *at = s->next;
      freespy(s);
    }
  }
  writerup = false;
  return nullptr;
}

// Hands a line's log to the writer: false when no writer runs.
bool startwriting(SpyLine* s) {
  std::lock_guard<std::mutex> hold(spylock);
  if (!writerstarted) {
    if (!startthread(writer, [] { spywake.notify_all(); })) return false;
    writerstarted = writerup = true;
  }
  if (!writerup) return false;
  // The oldest first: a line still writing what it logged before CLOSECOM goes before the next.
  SpyLine** at = &lines;
  while (*at != nullptr) at = &(*at)->next;
  *at = s;
  return true;
}

void settingstext(const Description& d, char* into, size_t size) {
  const char* stop = d.stophalves == 3 ? "1.5" : d.stophalves == 4 ? "2" : "1";
  std::snprintf(into, size, "%d,%c,%d,%s", static_cast<int>(d.baud), d.parity, d.data, stop);
}

// --- The hooks ---

void spyclose(Line* line) {
  SpyLine* s = spy(line);
  {
    std::lock_guard<std::mutex> hold(spylock);
    appendlocked(s, "close\n", 6, true);
  }
  s->inner->close(s->line);
}

void spyfree(Line* line) {
  SpyLine* s = spy(line);
  s->inner->free(s->line);
  s->line = nullptr;
  std::unique_lock<std::mutex> hold(spylock);
  if (s->fd >= 0 && writerup) {
    s->finished = true;
    spywake.notify_one();
    return;
  }
  // No writer takes it (the library is going): what is left is written here.
  SpyLine** at = &lines;
  while (*at != nullptr && *at != s) at = &(*at)->next;
  if (*at == s) *at = s->next;
  hold.unlock();
  long error = 0;
  if (s->fd >= 0 && !s->failed && s->used > 0) writeall(s->fd, s->filling, s->used, &error);
  freespy(s);
}

Outcome spyread(Line* line, uint8_t* into, size_t room, size_t* got, Nanoseconds deadline) {
  SpyLine* s = spy(line);
  const Outcome o = s->inner->read(s->line, into, room, got, deadline);
  if (ok(o) && *got > 0) {
    // The lines as they are when the bytes came: a modem raises DCD before its CONNECT.
    pollinputs(s);
    recordbytes(s, "device", into, *got);
  } else if (o.kind == Outcome::Kind::gone) {
    record(s, "# the line is gone");
  }
  return o;
}

Outcome spywrite(Line* line, const uint8_t* from, size_t n, size_t* put, Nanoseconds deadline) {
  SpyLine* s = spy(line);
  const Outcome o = s->inner->write(s->line, from, n, put, deadline);
  if (*put > 0) recordbytes(s, "program", from, *put);
  if (o.kind == Outcome::Kind::gone) record(s, "# the line is gone");
  return o;
}

Outcome spysetoutput(Line* line, Output which, bool on) {
  SpyLine* s = spy(line);
  const Outcome o = s->inner->setoutput(s->line, which, on);
  if (ok(o)) {
    record(s, "program %s %s", which == Output::rts ? "rts" : which == Output::dtr ? "dtr" : "break",
           on ? "on" : "off");
  }
  return o;
}

Outcome spyinputs(Line* line, unsigned* bits) {
  SpyLine* s = spy(line);
  const Outcome o = s->inner->inputs(s->line, bits);
  if (ok(o)) notebits(s, *bits);
  return o;
}

Outcome spyunsent(Line* line, size_t* bytes) {
  SpyLine* s = spy(line);
  return s->inner->unsent(s->line, bytes);
}

void spydropunsent(Line* line) {
  SpyLine* s = spy(line);
  size_t bytes = 0;
  if (ok(s->inner->unsent(s->line, &bytes)) && bytes > 0) {
    record(s, "# %zu bytes written but not sent are dropped", bytes);
  }
  s->inner->dropunsent(s->line);
}

void spywakeline(Line* line) {
  SpyLine* s = spy(line);
  s->inner->wake(s->line);
}

const SerialHooks kSpyHooks = complete([] {
  SerialHooks h{};
  h.close = spyclose;
  h.free = spyfree;
  h.read = spyread;
  h.write = spywrite;
  h.setoutput = spysetoutput;
  h.inputs = spyinputs;
  h.unsent = spyunsent;
  h.dropunsent = spydropunsent;
  h.wake = spywakeline;
  return h;
}());

}  // namespace

Outcome spyopen(const SerialHooks* inner, const char* log, const char* name, const Description& d,
                const char* device, Line** line, uint32_t* rate) noexcept {
  SpyLine* s = new (std::nothrow) SpyLine;
  if (s != nullptr) {
    s->filling = static_cast<char*>(std::malloc(kBuffer));
    s->writing = static_cast<char*>(std::malloc(kBuffer));
  }
  if (s == nullptr || s->filling == nullptr || s->writing == nullptr) {
    if (s != nullptr) freespy(s);
    return failed("no memory for the spy's log", 0);
  }
  const Outcome o = inner->open(d, device, &s->line, rate);
  if (!ok(o)) {
    freespy(s);
    return o;
  }
  s->inner = inner;
  s->opened = now();
  std::snprintf(s->name, sizeof s->name, "%s", name);
  std::snprintf(s->path, sizeof s->path, "%s", log);
  s->fd = openlog(log);
  if (s->fd < 0) {
    s->failed = true;
    saylogfailed(s, "does not open", errno);
  } else if (!startwriting(s)) {
    s->failed = true;
    saylogfailed(s, "has no thread to write it", 0);
  }
  if (!s->failed) {
    // A log's first session says what the log is.
    // A log's first session says what the log is (a FIFO's every session), written at once,
    // so the next OPENCOM finds the log begun while this one's records may still wait for the
    // writer; one try, so a FIFO whose reader stopped holds up no OPENCOM.
#if defined(_WIN32)
    const bool empty = _lseek(s->fd, 0, SEEK_END) <= 0;
#else
    const bool empty = lseek(s->fd, 0, SEEK_END) <= 0;
#endif
    if (empty) {
      constexpr size_t n = sizeof kSpyLogFirstLine - 1;
#if defined(_WIN32)
      const bool written = _write(s->fd, kSpyLogFirstLine, n) == static_cast<int>(n);
#else
      const bool written = write(s->fd, kSpyLogFirstLine, n) == static_cast<ssize_t>(n);
#endif
      if (!written && errno != EAGAIN) {
        {
          std::lock_guard<std::mutex> hold(spylock);
          s->failed = true;
        }
        saylogfailed(s, "is not written", errno);
      }
    }
    char settings[48];
    settingstext(d, settings, sizeof settings);
    const std::time_t clock = std::time(nullptr);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &clock);
#else
    gmtime_r(&clock, &utc);
#endif
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    record(s, "open %s %s at %s", settings, name, when);
    if (*rate != 0 && *rate != static_cast<uint32_t>(d.baud)) record(s, "# the driver runs at %u baud", *rate);
    record(s, "program rts on");
    record(s, "program dtr on");
    unsigned bits = 0;
    if (ok(inner->inputs(s->line, &bits))) {
      notebits(s, bits);
    } else {
      record(s, "# the device reports no modem lines");
    }
  }
  *line = reinterpret_cast<Line*>(s);
  return succeeded();
}

const SerialHooks* spyhooks() noexcept { return &kSpyHooks; }

}  // namespace front
