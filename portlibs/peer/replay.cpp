// A spy log as a script. Each record is "SECONDS WHAT":
//   open SETTINGS NAME at WHEN        an OPENCOM: a session starts
//   close                             its CLOSECOM
//   program "TEXT" / device "TEXT"    bytes each way, in the script language's escapes
//   device cts|dsr|dcd|ri on|off      the device's lines as the program saw them change
//   program rts|dtr|break on|off      the program's
//   # NOTE                            a note; lines that start with # are notes too
// The session's records become, in order: `expect` for the program's bytes, `send` for the
// device's, `set` for its lines, and `wait` for the time between an event and a device's
// record that follows it (scaled); the program's lines are noted only. After the last record
// the device waits for the program to close.
#include "portlibs/peer/replay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "portlibs/peer/script.h"

namespace peer {
namespace {

constexpr double kShortest = 0.0002;  // seconds: shorter gaps are a call's own, not the device's
constexpr double kLongestWait = 86400;  // a script's wait is at most a day
constexpr size_t kBytesAStatement = 64;

struct Reader {
  const char* p;
  const char* end;
  bool word(const char* w) {
    const size_t n = std::strlen(w);
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, w, n) != 0) return false;
    if (p + n != end && p[n] != ' ') return false;
    p += n;
    while (p < end && *p == ' ') ++p;
    return true;
  }
};

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text in the spy's escapes, the whole rest of the record, into `bytes`.
bool quoted(Reader* r, std::string* bytes) {
  const char* p = r->p;
  if (p == r->end || *p != '"') return false;
  ++p;
  bytes->clear();
  while (p < r->end && *p != '"') {
    if (*p != '\\') {
      bytes->push_back(*p++);
      continue;
    }
    if (++p == r->end) return false;
    switch (*p++) {
      case 'r': bytes->push_back('\r'); break;
      case 'n': bytes->push_back('\n'); break;
      case 't': bytes->push_back('\t'); break;
      case '0': bytes->push_back('\0'); break;
      case '\\': bytes->push_back('\\'); break;
      case '"': bytes->push_back('"'); break;
      case 'x': {
        if (r->end - p < 2 || hexdigit(p[0]) < 0 || hexdigit(p[1]) < 0) return false;
        bytes->push_back(static_cast<char>(hexdigit(p[0]) * 16 + hexdigit(p[1])));
        p += 2;
        break;
      }
      default:
        return false;
    }
  }
  if (p == r->end || p + 1 != r->end) return false;  // the closing quote ends the record
  r->p = r->end;
  return true;
}

// Bytes as the script's text, escaped so that any byte survives.
void text(const std::string& bytes, std::string* out) {
  out->push_back('"');
  for (const char c : bytes) {
    char escaped[4];
    out->append(escaped, front::escapebyte(static_cast<uint8_t>(c), escaped));
  }
  out->push_back('"');
}

void wait(double seconds, std::string* out) {
  while (seconds >= kShortest) {
    const double now = seconds > kLongestWait ? kLongestWait : seconds;
    char line[64];
    std::snprintf(line, sizeof line, "wait %lldus\n", static_cast<long long>(now * 1e6 + 0.5));
    out->append(line);
    seconds -= now;
  }
}

}  // namespace

bool isspylog(const char* text, size_t length) noexcept {
  return length >= sizeof kSpyLogHead - 1 && std::memcmp(text, kSpyLogHead, sizeof kSpyLogHead - 1) == 0;
}

bool replayscript(const char* log, size_t length, const Replay& how, std::string* script, int* line, char* why,
                  size_t whysize) {
  *line = 0;
  script->clear();
  if (!(how.speed > 0) || how.speed > 1e6 || how.session < 1) {
    std::snprintf(why, whysize, "a speed above 0 and a session from 1");
    return false;
  }
  script->append("# replayed from a spy log\n");
  int session = 0;
  bool in = false;   // in the session replayed
  double last = 0;   // the time of the last event replayed
  std::string bytes;
  const char* p = log;
  const char* end = log + length;
  for (int number = 1; p < end; ++number) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* next = eol != nullptr ? eol + 1 : end;
    if (eol == nullptr) eol = end;
    if (eol > p && eol[-1] == '\r') --eol;
    Reader r{p, eol};
    p = next;
    if (r.p == r.end || *r.p == '#') continue;
    // The time: seconds with their fraction.
    char* after = nullptr;
    char number_text[40];
    const size_t tn = static_cast<size_t>(r.end - r.p) < sizeof number_text - 1 ? static_cast<size_t>(r.end - r.p)
                                                                               : sizeof number_text - 1;
    std::memcpy(number_text, r.p, tn);
    number_text[tn] = '\0';
    const double t = std::strtod(number_text, &after);
    if (after == number_text || *number_text < '0' || *number_text > '9' || (*after != ' ' && *after != '\0') ||
        !(t >= 0) || t > 1e9) {
      *line = number;
      std::snprintf(why, whysize, "a record starts with its time in seconds");
      return false;
    }
    r.p += after - number_text;
    while (r.p < r.end && *r.p == ' ') ++r.p;
    if (r.p < r.end && *r.p == '#') continue;
    const auto refuse = [&](const char* what) {
      *line = number;
      std::snprintf(why, whysize, "%s", what);
      return false;
    };
    if (r.word("open")) {
      in = ++session == how.session;
      if (session > how.session) break;
      if (in) {
        // As a note of the script, in characters a script may hold.
        script->append("# ");
        for (const char* c = r.p; c < r.end; ++c) {
          const auto b = static_cast<unsigned char>(*c);
          script->push_back(b < 0x20 || b == 0x7f ? '?' : *c);
        }
        script->push_back('\n');
        last = t;
      }
      continue;
    }
    if (r.word("close")) {
      if (in) break;
      continue;
    }
    const bool device = r.word("device");
    if (!device && !r.word("program")) return refuse("not a record of a spy log (open, close, program, device)");
    if (r.p < r.end && *r.p == '"') {
      if (!quoted(&r, &bytes)) return refuse("bytes are a quoted text with \\r \\n \\t \\0 \\\\ \\\" \\xHH");
      if (!in || bytes.empty()) continue;
      if (device) wait((t - last) / how.speed, script);
      // A statement a few bytes long, as a line and a pattern of the script are bounded.
      for (size_t k = 0; k < bytes.size(); k += kBytesAStatement) {
        script->append(device ? "send " : "expect ");
        text(bytes.substr(k, kBytesAStatement), script);
        script->push_back('\n');
      }
      last = t > last ? t : last;
      continue;
    }
    static const char* const kDeviceLines[] = {"cts", "dsr", "dcd", "ri"};
    static const char* const kProgramLines[] = {"rts", "dtr", "break"};
    const char* const* names = device ? kDeviceLines : kProgramLines;
    const int count = device ? 4 : 3;
    const char* name = nullptr;
    for (int k = 0; k < count && name == nullptr; ++k) {
      if (r.word(names[k])) name = names[k];
    }
    const bool on = r.word("on");
    if (name == nullptr || (!on && !r.word("off")) || r.p != r.end) {
      return refuse(device ? "the device's line is cts, dsr, dcd or ri, then on or off"
                           : "the program's line is rts, dtr or break, then on or off");
    }
    if (!in) continue;
    if (device) {
      wait((t - last) / how.speed, script);
      script->append("set ").append(name).append(on ? " on\n" : " off\n");
      last = t > last ? t : last;
    } else {
      script->append("# the program's ").append(name).append(on ? " on\n" : " off\n");
    }
  }
  if (session < how.session) {
    std::snprintf(why, whysize, session == 0 ? "no OPENCOM in the log" : "the log holds %d sessions (OPENCOMs)",
                  session);
    return false;
  }
  script->append("# then the device waits for the program to close\nrepeat\n  wait 1min\nend\n");
  return true;
}

Script* parsereplay(const char* text, size_t length, const Replay& how, int* line, char* why,
                    size_t whysize) noexcept {
  std::string script;
  if (!replayscript(text, length, how, &script, line, why, whysize)) return nullptr;
  int at = 0;
  Script* s = parse(script.data(), script.size(), &at, why, whysize);
  // What the log's records become always parses, but for the script's size.
  if (s == nullptr) *line = 0;
  return s;
}

}  // namespace peer
