// The script's grammar, its parser and its run (docs/peer.md). Parsing makes fixed pools
// sized from the text (no statement can hold more bytes than its line), so nothing a script
// says grows memory while it runs; matching is one pass over what the program sent with the
// pattern's states as a set, so no pattern takes more than its length per byte.
#include "portlibs/peer/script.h"

#include "portlibs/peer/replay.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GNUC__)
#define QUORLEN_PEER_PRINTF __attribute__((format(printf, 2, 3)))
#else
#define QUORLEN_PEER_PRINTF
#endif

namespace peer {

namespace {

constexpr size_t kLongestLine = 4096;
constexpr int kClausesInAState = 256;
constexpr int kBusy = 10000;  // statements run without a wait before the run rests 1 ms
constexpr int kPieces = 256;            // a pattern's pieces at most
constexpr int kDepth = 16;              // repeats within repeats
constexpr int kStates = 64;
constexpr size_t kPending = 65536;      // what the program sent and no pattern used yet
constexpr Nanoseconds kLongest = 86400LL * 1000000000;  // a day: the longest duration
constexpr Nanoseconds kForever = INT64_MAX / 4;

enum class Op : uint8_t { send, expect, wait, set, await, repeat, end, go, stop, report, speaks, echo };

// A piece of a pattern: a byte, any one byte (??), or any bytes (*).
struct Piece {
  enum Kind : uint8_t { byte, one, run } kind;
  uint8_t value;
};

struct Statement {
  Op op;
  int line;
  uint32_t first = 0, count = 0;  // send: bytes; expect: pieces
  Nanoseconds duration = 0;       // wait; expect and await: within
  Signal signal = Signal::cts;
  bool on = false;
  int number = 0;  // repeat: times (0 for ever); go: the state; end: its repeat
  int after = 0;   // repeat: the statement after its end
};

// In a state: when a pattern arrives (on), or every so long (every), run statements.
struct Clause {
  bool every;
  uint32_t first = 0, count = 0;  // on: pieces
  Nanoseconds period = 0;
  int from = 0, to = 0;  // its statements
};

struct StateBlock {
  char name[32];
  int firstclause = 0, clauses = 0;
};

}  // namespace

struct Script {
  Statement* statements = nullptr;
  int nstatements = 0, top = 0;  // statements [0, top) are the top level
  Clause* clauses = nullptr;
  int nclauses = 0;
  StateBlock states[kStates];
  int nstates = 0;
  uint8_t* bytes = nullptr;
  uint32_t nbytes = 0;
  Piece* pieces = nullptr;
  uint32_t npieces = 0;
  bool speaks = false;
  Settings device;
  // Names a goto gave before its state was declared, resolved at the end.
  struct Forward {
    int statement;
    int line;
    char name[32];
  };
  Forward* forwards = nullptr;
  int nforwards = 0;
};

namespace {

// --- Parsing ---

class Parser {
 public:
  Parser(Script* s, char* why, size_t whysize) : s_(s), why_(why), whysize_(whysize) {}

  bool fail(const char* format, ...) QUORLEN_PEER_PRINTF {
    va_list args;
    va_start(args, format);
    std::vsnprintf(why_, whysize_, format, args);
    va_end(args);
    return false;
  }

  // The words of one line, split at spaces outside quotes; a '#' outside quotes ends it.
  // Quoted words keep their quotes.
  bool split(const char* line, size_t n) {
    nwords_ = 0;
    size_t k = 0;
    while (k < n) {
      while (k < n && (line[k] == ' ' || line[k] == '\t' || line[k] == '\r')) ++k;
      if (k >= n || line[k] == '#') break;
      if (nwords_ == kWords) return fail("more than %d words on a line", kWords);
      const size_t start = k;
      if (line[k] == '"') {
        ++k;
        while (k < n && line[k] != '"') k += line[k] == '\\' && k + 1 < n ? 2 : 1;
        if (k >= n) return fail("a text is not closed (a \" is missing)");
        ++k;
        // "text": and "text"; keep the punctuation as words of their own
      } else {
        while (k < n && line[k] != ' ' && line[k] != '\t' && line[k] != '\r' && line[k] != '"' &&
               line[k] != ':' && line[k] != ';' && line[k] != '#') {
          ++k;
        }
        if (k == start) ++k;  // ':' or ';' alone
      }
      words_[nwords_] = {line + start, k - start};
      ++nwords_;
    }
    return true;
  }

  bool is(int w, const char* word) const {
    return w < nwords_ && words_[w].n == std::strlen(word) && std::strncmp(words_[w].at, word, words_[w].n) == 0;
  }

  // A text's bytes, its escapes resolved, appended to the byte pool.
  bool text(int w) {
    const char* t = words_[w].at + 1;
    const size_t n = words_[w].n - 2;
    for (size_t k = 0; k < n; ++k) {
      uint8_t b = static_cast<uint8_t>(t[k]);
      if (t[k] == '\\') {
        if (++k >= n) return fail("a text ends in a lone \\");
        switch (t[k]) {
          case 'r': b = '\r'; break;
          case 'n': b = '\n'; break;
          case 't': b = '\t'; break;
          case '0': b = 0; break;
          case '\\': b = '\\'; break;
          case '"': b = '"'; break;
          case 'x': {
            int v = 0;
            if (k + 2 >= n || !hexbyte(t + k + 1, 2, &v)) return fail("\\x needs two hexadecimal digits");
            b = static_cast<uint8_t>(v);
            k += 2;
            break;
          }
          default:
            return fail("unknown escape \\%c (\\r \\n \\t \\0 \\\\ \\\" \\xHH)", t[k]);
        }
      }
      s_->bytes[s_->nbytes++] = b;
    }
    return true;
  }

  static bool hexbyte(const char* t, size_t n, int* v) {
    if (n != 2 || !std::isxdigit(static_cast<unsigned char>(t[0])) ||
        !std::isxdigit(static_cast<unsigned char>(t[1]))) {
      return false;
    }
    char digits[3] = {t[0], t[1], 0};
    *v = static_cast<int>(std::strtol(digits, nullptr, 16));
    return true;
  }

  // A byte written as 41 or 0x41.
  bool hexword(int w, int* v) const {
    const char* t = words_[w].at;
    size_t n = words_[w].n;
    if (n == 4 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      t += 2;
      n -= 2;
    }
    return hexbyte(t, n, v);
  }

  // send's bytes: texts, hex bytes, nmea "BODY", crc16.
  bool sendbytes(int w, int end, Statement* st) {
    st->first = s_->nbytes;
    if (w >= end) return fail("send: nothing to send");
    for (; w < end; ++w) {
      const uint32_t before = s_->nbytes;
      int v = 0;
      if (words_[w].at[0] == '"') {
        if (!text(w)) return false;
      } else if (is(w, "nmea")) {
        if (w + 1 >= end || words_[w + 1].at[0] != '"') return fail("nmea: a text must follow, as nmea \"GPGGA,...\"");
        s_->bytes[s_->nbytes++] = '$';
        const uint32_t body = s_->nbytes;
        if (!text(++w)) return false;
        const uint8_t sum = nmeachecksum(s_->bytes + body, s_->nbytes - body);
        char tail[8];
        std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
        for (int k = 0; tail[k] != '\0'; ++k) s_->bytes[s_->nbytes++] = static_cast<uint8_t>(tail[k]);
      } else if (is(w, "crc16")) {
        if (s_->nbytes == st->first) return fail("crc16: no bytes before it to sum");
        const uint16_t crc = crc16modbus(s_->bytes + st->first, s_->nbytes - st->first);
        s_->bytes[s_->nbytes++] = static_cast<uint8_t>(crc & 0xFF);
        s_->bytes[s_->nbytes++] = static_cast<uint8_t>(crc >> 8);
      } else if (hexword(w, &v)) {
        s_->bytes[s_->nbytes++] = static_cast<uint8_t>(v);
      } else {
        return fail("send: \"%.*s\" is neither a text, a hex byte, nmea nor crc16", static_cast<int>(words_[w].n),
                    words_[w].at);
      }
      (void)before;
    }
    st->count = s_->nbytes - st->first;
    return true;
  }

  // A pattern: texts, hex bytes, ?? (any byte), * (any bytes), up to the word `stop`.
  bool pattern(int w, int end, uint32_t* first, uint32_t* count) {
    *first = s_->npieces;
    bool solid = false;
    if (w >= end) return fail("a pattern is missing");
    for (; w < end; ++w) {
      int v = 0;
      if (words_[w].at[0] == '"') {
        const uint32_t at = s_->nbytes;
        if (!text(w)) return false;
        for (uint32_t k = at; k < s_->nbytes; ++k) {
          if (!piece({Piece::byte, s_->bytes[k]})) return false;
          solid = true;
        }
        s_->nbytes = at;  // the pieces hold them
      } else if (is(w, "??")) {
        if (!piece({Piece::one, 0})) return false;
        solid = true;
      } else if (is(w, "*")) {
        if (!piece({Piece::run, 0})) return false;
      } else if (hexword(w, &v)) {
        if (!piece({Piece::byte, static_cast<uint8_t>(v)})) return false;
        solid = true;
      } else {
        return fail("\"%.*s\" is not part of a pattern (texts, hex bytes, ?? for any byte, * for any bytes)",
                    static_cast<int>(words_[w].n), words_[w].at);
      }
    }
    if (!solid) return fail("a pattern needs at least one byte or ??");
    *count = s_->npieces - *first;
    if (*count > static_cast<uint32_t>(kPieces)) return fail("a pattern of more than %d pieces", kPieces);
    return true;
  }

  bool piece(Piece p) {
    s_->pieces[s_->npieces++] = p;
    return true;
  }

  // 500ms, 2s, 1.5s, 100us, 1min.
  bool duration(int w, Nanoseconds* out) {
    if (w >= nwords_) return fail("a duration is missing (as 500ms or 2s)");
    const char* t = words_[w].at;
    const size_t n = words_[w].n;
    size_t k = 0;
    double value = 0;
    bool digits = false;
    for (; k < n && std::isdigit(static_cast<unsigned char>(t[k])); ++k) {
      value = value * 10 + (t[k] - '0');
      digits = true;
      if (value > 1e12) break;
    }
    if (k < n && t[k] == '.') {
      double scale = 0.1;
      for (++k; k < n && std::isdigit(static_cast<unsigned char>(t[k])); ++k, scale /= 10) {
        value += (t[k] - '0') * scale;
        digits = true;
      }
    }
    const char* unit = t + k;
    const size_t un = n - k;
    double ns = 0;
    if (un == 2 && std::strncmp(unit, "us", 2) == 0) {
      ns = 1e3;
    } else if (un == 2 && std::strncmp(unit, "ms", 2) == 0) {
      ns = 1e6;
    } else if (un == 1 && unit[0] == 's') {
      ns = 1e9;
    } else if (un == 3 && std::strncmp(unit, "min", 3) == 0) {
      ns = 60e9;
    } else {
      digits = false;
    }
    if (!digits) {
      return fail("\"%.*s\" is not a duration (a number and us, ms, s or min, as 500ms)", static_cast<int>(n), t);
    }
    const double total = value * ns;
    if (total > static_cast<double>(kLongest)) return fail("a duration longer than a day");
    *out = static_cast<Nanoseconds>(total);
    return true;
  }

  bool signal(int w, bool program, Signal* out) {
    static const struct {
      const char* name;
      Signal s;
      bool program;
    } names[] = {{"cts", Signal::cts, false}, {"dsr", Signal::dsr, false}, {"dcd", Signal::dcd, false},
                 {"ri", Signal::ri, false},   {"rts", Signal::rts, true},   {"dtr", Signal::dtr, true}};
    for (const auto& n : names) {
      if (is(w, n.name) && n.program == program) {
        *out = n.s;
        return true;
      }
    }
    return fail(program ? "await takes the program's lines: rts or dtr" : "set takes the device's lines: cts, dsr, dcd or ri");
  }

  bool onoff(int w, bool* on) {
    if (is(w, "on")) {
      *on = true;
    } else if (is(w, "off")) {
      *on = false;
    } else {
      return fail("on or off must follow the line");
    }
    return true;
  }

  // 9600,N,8,1 as one word.
  bool settings(int w, Settings* out) {
    if (w >= nwords_) return fail("speaks: settings are missing (as 9600,N,8,1)");
    char text[40];
    const size_t n = words_[w].n < sizeof text - 1 ? words_[w].n : sizeof text - 1;
    std::memcpy(text, words_[w].at, n);
    text[n] = '\0';
    long baud = 0;
    char parity = 0;
    int data = 0;
    char stop[8] = {};
    if (std::sscanf(text, "%ld,%c,%d,%7s", &baud, &parity, &data, stop) != 4 || baud < 1 || baud > 4000000 ||
        std::strchr("NEOMSneoms", parity) == nullptr || data < 5 || data > 8 ||
        (std::strcmp(stop, "1") != 0 && std::strcmp(stop, "1.5") != 0 && std::strcmp(stop, "2") != 0)) {
      return fail("speaks: \"%s\" is not RATE,PARITY,DATA,STOP (as 9600,N,8,1)", text);
    }
    out->baud = static_cast<int32_t>(baud);
    out->parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
    out->data = data;
    out->stophalves = std::strcmp(stop, "1") == 0 ? 2 : std::strcmp(stop, "1.5") == 0 ? 3 : 4;
    return true;
  }

  bool statename(int w, char (&name)[32]) {
    if (w >= nwords_ || words_[w].n >= sizeof name || words_[w].at[0] == '"') {
      return fail("a state's name (a word of at most 31 characters) is missing");
    }
    std::memcpy(name, words_[w].at, words_[w].n);
    name[words_[w].n] = '\0';
    return true;
  }

  int findstate(const char* name) const {
    for (int k = 0; k < s_->nstates; ++k) {
      if (std::strcmp(s_->states[k].name, name) == 0) return k;
    }
    return -1;
  }

  Statement* add(Op op, int line) {
    Statement* st = &s_->statements[s_->nstatements++];
    *st = Statement{};
    st->op = op;
    st->line = line;
    return st;
  }

  // One simple statement from words [w, end): what a clause may hold, and more at the top.
  bool simple(int w, int end, int line, bool top) {
    if (is(w, "send")) return sendbytes(w + 1, end, add(Op::send, line));
    if (is(w, "wait")) {
      Statement* st = add(Op::wait, line);
      return duration(w + 1, &st->duration) && only(w + 2, end);
    }
    if (is(w, "set")) {
      Statement* st = add(Op::set, line);
      return signal(w + 1, false, &st->signal) && onoff(w + 2, &st->on) && only(w + 3, end);
    }
    if (is(w, "goto")) {
      add(Op::go, line);
      Script::Forward& f = s_->forwards[s_->nforwards++];
      f.statement = s_->nstatements - 1;
      f.line = line;
      return statename(w + 1, f.name) && only(w + 2, end);
    }
    if (is(w, "stop")) {
      add(Op::stop, line);
      return only(w + 1, end);
    }
    if (!top && is(w, "echo")) {
      add(Op::echo, line);
      return only(w + 1, end);
    }
    if (is(w, "report")) {
      add(Op::report, line);
      if (!is(w + 1, "settings")) return fail("report takes one word: report settings");
      return only(w + 2, end);
    }
    if (top && is(w, "expect")) {
      Statement* st = add(Op::expect, line);
      st->duration = kForever;
      int stop = end;
      if (end - 2 > w && is(end - 2, "within")) {
        if (!duration(end - 1, &st->duration)) return false;
        stop = end - 2;
      }
      return pattern(w + 1, stop, &st->first, &st->count);
    }
    if (top && is(w, "await")) {
      Statement* st = add(Op::await, line);
      st->duration = kForever;
      if (!signal(w + 1, true, &st->signal) || !onoff(w + 2, &st->on)) return false;
      if (is(w + 3, "within")) return duration(w + 4, &st->duration) && only(w + 5, end);
      return only(w + 3, end);
    }
    if (top && is(w, "speaks")) {
      add(Op::speaks, line);
      s_->speaks = true;
      return settings(w + 1, &s_->device) && only(w + 2, end);
    }
    if (!top && (is(w, "expect") || is(w, "await") || is(w, "repeat") || is(w, "state"))) {
      return fail("%.*s cannot stand in an on or every clause (send, set, wait, report, goto, stop can)",
                  static_cast<int>(words_[w].n), words_[w].at);
    }
    if (top && is(w, "echo")) return fail("echo stands only in an on clause: it sends back what the clause used");
    return fail("\"%.*s\" is no statement (send, expect, wait, set, await, repeat, end, state, on, every, "
                "goto, stop, report, speaks, echo)", static_cast<int>(words_[w].n), words_[w].at);
  }

  bool only(int w, int end) {
    if (w < end) return fail("\"%.*s\": more than the statement takes", static_cast<int>(words_[w].n), words_[w].at);
    return true;
  }

  // A clause: on PATTERN: statements, or every DURATION: statements; separated by ';'.
  bool clause(int line) {
    Clause& c = s_->clauses[s_->nclauses++];
    c = Clause{};
    int colon = -1;
    for (int k = 1; k < nwords_; ++k) {
      if (is(k, ":")) {
        colon = k;
        break;
      }
    }
    if (colon < 0) return fail("%s needs a ':' before its statements", is(0, "on") ? "on PATTERN" : "every DURATION");
    c.every = is(0, "every");
    if (c.every) {
      if (colon != 2) return fail("every takes one duration before its ':'");
      if (!duration(1, &c.period)) return false;
      if (c.period < 1000000) return fail("every: at least 1ms");
    } else if (!pattern(1, colon, &c.first, &c.count)) {
      return false;
    }
    c.from = s_->nstatements;
    int start = colon + 1;
    for (int k = start; k <= nwords_; ++k) {
      if (k == nwords_ || is(k, ";")) {
        if (k > start && !simple(start, k, line, false)) return false;
        start = k + 1;
      }
    }
    c.to = s_->nstatements;
    if (c.to == c.from) return fail("a clause with no statement after its ':'");
    return true;
  }

  bool all(const char* text, size_t length, int* lineout) {
    int line = 0;
    int repeats[kDepth];
    int depth = 0;
    int state = -1;  // the state whose clauses come
    size_t at = 0;
    while (at < length) {
      ++line;
      *lineout = line;
      size_t end = at;
      while (end < length && text[end] != '\n') ++end;
      if (end - at > kLongestLine) return fail("a line longer than %d characters", static_cast<int>(kLongestLine));
      for (size_t k = at; k < end; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == 0 || (c < 32 && c != '\t' && c != '\r')) return fail("a control character (0x%02X) in the script", c);
      }
      if (!split(text + at, end - at)) return false;
      at = end + 1;
      if (nwords_ == 0) continue;
      if (state >= 0) {
        if (is(0, "end")) {
          if (nwords_ > 1) return fail("end takes nothing after it");
          s_->states[state].clauses = s_->nclauses - s_->states[state].firstclause;
          if (s_->states[state].clauses == 0) return fail("state %s has no on or every clause", s_->states[state].name);
          state = -1;
        } else if (is(0, "on") || is(0, "every")) {
          if (s_->nclauses - s_->states[state].firstclause == kClausesInAState) {
            return fail("more than %d clauses in a state", kClausesInAState);
          }
          if (!clause(line)) return false;
        } else {
          return fail("a state holds only on and every clauses, then end");
        }
        continue;
      }
      if (is(0, "state")) {
        if (depth > 0) return fail("a state cannot stand inside a repeat");
        if (s_->nstates == kStates) return fail("more than %d states", kStates);
        StateBlock& b = s_->states[s_->nstates];
        if (!statename(1, b.name) || !only(2, nwords_)) return false;
        if (findstate(b.name) >= 0) return fail("state %s is declared twice", b.name);
        b.firstclause = s_->nclauses;
        state = s_->nstates++;
        continue;
      }
      if (s_->nstates > 0) return fail("after the first state, only states may follow");
      if (is(0, "on") || is(0, "every")) return fail("%.*s stands only inside a state", static_cast<int>(words_[0].n), words_[0].at);
      if (is(0, "repeat")) {
        if (depth == kDepth) return fail("repeats nested more than %d deep", kDepth);
        Statement* st = add(Op::repeat, line);
        if (nwords_ > 2) return fail("repeat takes at most a count");
        if (nwords_ == 2) {
          char* stop = nullptr;
          char digits[16] = {};
          std::memcpy(digits, words_[1].at, words_[1].n < 15 ? words_[1].n : 15);
          const long times = std::strtol(digits, &stop, 10);
          if (stop == digits || *stop != '\0' || times < 1 || times > 1000000000) {
            return fail("repeat takes a count of 1 to 1000000000, or none for ever");
          }
          st->number = static_cast<int>(times);
        }
        repeats[depth++] = s_->nstatements - 1;
        continue;
      }
      if (is(0, "end")) {
        if (depth == 0) return fail("end without a repeat or a state");
        if (nwords_ > 1) return fail("end takes nothing after it");
        if (repeats[depth - 1] == s_->nstatements - 1) return fail("a repeat with nothing in it");
        Statement* st = add(Op::end, line);
        st->number = repeats[--depth];
        s_->statements[st->number].after = s_->nstatements;
        continue;
      }
      if (!simple(0, nwords_, line, true)) return false;
    }
    *lineout = line;
    if (state >= 0) return fail("state %s has no end", s_->states[state].name);
    if (depth > 0) {
      *lineout = s_->statements[repeats[depth - 1]].line;
      return fail("repeat without an end");
    }
    s_->top = s_->nstatements;
    for (int k = 0; k < s_->nclauses; ++k) {
      if (s_->clauses[k].from < s_->top) s_->top = s_->clauses[k].from;
    }
    for (int k = 0; k < s_->nforwards; ++k) {
      const int found = findstate(s_->forwards[k].name);
      if (found < 0) {
        *lineout = s_->forwards[k].line;
        return fail("goto %s: no such state", s_->forwards[k].name);
      }
      s_->statements[s_->forwards[k].statement].number = found;
    }
    if (s_->nstatements == 0) {
      *lineout = 0;
      return fail("the script says nothing");
    }
    return true;
  }

 private:
  static constexpr int kWords = 256;
  struct Word {
    const char* at;
    size_t n;
  };
  Script* s_;
  char* why_;
  size_t whysize_;
  Word words_[kWords];
  int nwords_ = 0;
};

}  // namespace

Script* parse(const char* text, size_t length, int* line, char* why, size_t whysize) noexcept {
  *line = 0;
  if (whysize > 0) why[0] = '\0';
  if (text == nullptr) {
    std::snprintf(why, whysize, "no script");
    return nullptr;
  }
  if (length > (1u << 20)) {
    std::snprintf(why, whysize, "a script longer than 1 MiB");
    return nullptr;
  }
  Script* s = new (std::nothrow) Script;
  if (s == nullptr) {
    std::snprintf(why, whysize, "no memory for the script");
    return nullptr;
  }
  // Every statement, clause, goto, byte and piece comes from at least one character of the
  // text (an nmea adds 6 bytes to its text, a crc16 of 5 characters 2), so pools of the
  // text's size (and a little more) always suffice.
  const size_t n = length + 16;
  s->statements = new (std::nothrow) Statement[n];
  s->clauses = new (std::nothrow) Clause[n];
  s->forwards = new (std::nothrow) Script::Forward[n];
  s->bytes = new (std::nothrow) uint8_t[2 * n];
  s->pieces = new (std::nothrow) Piece[n];
  if (s->statements == nullptr || s->clauses == nullptr || s->forwards == nullptr || s->bytes == nullptr ||
      s->pieces == nullptr) {
    destroy(s);
    std::snprintf(why, whysize, "no memory for the script");
    return nullptr;
  }
  Parser* p = new (std::nothrow) Parser(s, why, whysize);
  const bool ok = p != nullptr && p->all(text, length, line);
  if (p == nullptr) std::snprintf(why, whysize, "no memory for the script");
  delete p;
  if (!ok) {
    destroy(s);
    return nullptr;
  }
  return s;
}

Script* load(const char* path, int* line, char* why, size_t whysize) noexcept {
  return loadreplay(path, Replay{}, line, why, whysize);
}

Script* loadreplay(const char* path, const Replay& how, int* line, char* why, size_t whysize) noexcept {
  *line = 0;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    *line = -1;
    std::snprintf(why, whysize, "%s", std::strerror(errno));
    return nullptr;
  }
  // A spy log may be longer than a script: its replay is one session of it.
  constexpr size_t kLargest = 1u << 20;
  constexpr size_t kLargestLog = 16u << 20;
  char* text = static_cast<char*>(std::malloc(kLargestLog + 1));
  const size_t n = text != nullptr ? std::fread(text, 1, kLargestLog + 1, f) : 0;
  std::fclose(f);
  Script* script = nullptr;
  const bool log = text != nullptr && isspylog(text, n);
  if (text == nullptr) {
    std::snprintf(why, whysize, "no memory for the script");
  } else if (n > (log ? kLargestLog : kLargest)) {
    std::snprintf(why, whysize, log ? "a spy log longer than 16 MiB" : "longer than 1 MiB");
  } else if (log) {
    script = parsereplay(text, n, how, line, why, whysize);
  } else {
    script = parse(text, n, line, why, whysize);
  }
  std::free(text);
  return script;
}

void destroy(Script* s) noexcept {
  if (s == nullptr) return;
  delete[] s->statements;
  delete[] s->clauses;
  delete[] s->forwards;
  delete[] s->bytes;
  delete[] s->pieces;
  delete s;
}

uint8_t nmeachecksum(const uint8_t* body, size_t n) noexcept {
  uint8_t sum = 0;
  for (size_t k = 0; k < n; ++k) sum ^= body[k];
  return sum;
}

uint16_t crc16modbus(const uint8_t* bytes, size_t n) noexcept {
  uint16_t crc = 0xFFFF;
  for (size_t k = 0; k < n; ++k) {
    crc ^= bytes[k];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// --- Running ---

namespace {

// How far a pattern has looked through what came: the states (how many pieces are matched)
// after the bytes it has seen, so the next bytes carry on from there instead of starting
// over. Reset whenever bytes are used up.
constexpr int kWordsOfBits = (kPieces + 64) / 64;
struct Scan {
  uint64_t set[kWordsOfBits] = {};
  size_t seen = 0;
};

// The earliest end of a match of `pattern` in `data`: the count of bytes up to and with the
// match's last, or 0 when none is there yet. The pattern's states are a set carried along
// the bytes, a new match starting at every byte; `scan` keeps it between calls.
size_t matchend(const Piece* pattern, uint32_t m, const uint8_t* data, size_t n, Scan* scan) {
  uint64_t next[kWordsOfBits];
  const auto has = [](const uint64_t* s, uint32_t i) { return (s[i / 64] >> (i % 64) & 1) != 0; };
  const auto put = [](uint64_t* s, uint32_t i) { s[i / 64] |= uint64_t{1} << (i % 64); };
  // A run matches nothing too: state i of a run implies state i + 1.
  const auto close = [&](uint64_t* s) {
    for (uint32_t i = 0; i < m; ++i) {
      if (has(s, i) && pattern[i].kind == Piece::run) put(s, i + 1);
    }
  };
  uint64_t* set = scan->set;
  for (size_t k = scan->seen; k < n; ++k) {
    put(set, 0);
    close(set);
    std::memset(next, 0, sizeof next);
    for (uint32_t i = 0; i < m; ++i) {
      if (!has(set, i)) continue;
      const Piece& p = pattern[i];
      if (p.kind == Piece::run) {
        put(next, i);
      } else if (p.kind == Piece::one || p.value == data[k]) {
        put(next, i + 1);
      }
    }
    close(next);
    std::memcpy(set, next, sizeof next);
    scan->seen = k + 1;
    if (has(next, m)) return k + 1;
  }
  return 0;
}

bool samesettings(const Settings& a, const Settings& b) {
  return a.baud == b.baud && a.parity == b.parity && a.data == b.data && a.stophalves == b.stophalves;
}

void describe(const Settings& s, char (&text)[40]) {
  std::snprintf(text, sizeof text, "%d,%c,%d,%s", static_cast<int>(s.baud), s.parity, s.data,
                s.stophalves == 2 ? "1" : s.stophalves == 3 ? "1.5" : "2");
}

class Runner {
 public:
  Runner(const Script& s, Side* side) : s_(s), side_(side) {}

  void say(const char* format, ...) QUORLEN_PEER_PRINTF {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    side_->say(line);
  }

  // The program's settings match what the device speaks: else bytes do not cross (said once).
  bool understood() {
    if (!s_.speaks) return true;
    const Settings now = side_->settings();
    if (samesettings(now, s_.device)) {
      mismatch_ = false;
      return true;
    }
    if (!mismatch_) {
      char program[40], device[40];
      describe(now, program);
      describe(s_.device, device);
      say("the program's line runs at %s, the device speaks %s: no byte crosses", program, device);
      mismatch_ = true;
    }
    return false;
  }

  // Takes what the program sent until `deadline`: false when the line closed.
  bool take(Nanoseconds deadline) {
    uint8_t block[4096];
    const long got = side_->receive(block, sizeof block, deadline);
    if (got < 0) return false;
    if (got == 0 || !understood()) return true;
    for (long k = 0; k < got; ++k) {
      if (pending_ == kPending) {
        // Nothing used the oldest half: it goes, so a pattern that never comes cannot
        // hold what the program sends for ever.
        std::memmove(buffer_, buffer_ + kPending / 2, kPending / 2);
        pending_ = kPending / 2;
        rescan();
        if (!overflowed_) say("64 KiB came that no pattern used: the oldest half is dropped");
        overflowed_ = true;
      }
      buffer_[pending_++] = block[k];
    }
    return true;
  }

  void use(size_t n) {
    std::memmove(buffer_, buffer_ + n, pending_ - n);
    pending_ -= n;
    rescan();
  }
  // What came is looked through again from its start, by every pattern.
  void rescan() {
    for (Scan& scan : scans_) scan = Scan{};
  }

  bool send(const uint8_t* bytes, size_t n) {
    if (!understood()) return true;
    return side_->transmit(bytes, n);
  }

  // Runs one simple statement; false when the run ends. *state is set by a goto.
  bool simple(const Statement& st, int* state) {
    // A script that never waits still lets the line close, and gives the processor back.
    if (st.op == Op::wait) {
      busy_ = 0;
    } else if (++busy_ >= kBusy) {
      busy_ = 0;
      if (!side_->sleep(side_->now() + 1000000)) return false;
    }
    switch (st.op) {
      case Op::send:
        return send(s_.bytes + st.first, st.count);
      case Op::wait:
        return side_->sleep(side_->now() + st.duration);
      case Op::set:
        side_->drive(st.signal, st.on);
        return true;
      case Op::report: {
        char text[40];
        describe(side_->settings(), text);
        return send(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
      }
      case Op::go:
        *state = st.number;
        return true;
      case Op::echo:
        return send(used_, nused_);
      case Op::stop:
        say("stop at line %d", st.line);
        return false;
      default:
        return true;
    }
  }

  // The top level's statements in order: false when the run ended there.
  bool top(int* state) {
    int counts[kDepth];
    int depth = 0;
    for (int pc = 0; pc < s_.top;) {
      const Statement& st = s_.statements[pc];
      // Every statement counts, those that do nothing at run time too (an end, a speaks): a
      // loop of them rests, and ends when the line closes.
      if (st.op != Op::wait && st.op != Op::expect && st.op != Op::await && ++busy_ >= kBusy) {
        busy_ = 0;
        if (!side_->sleep(side_->now() + 1000000)) return false;
      }
      switch (st.op) {
        case Op::repeat:
          counts[depth++] = st.number;  // 0: for ever
          ++pc;
          break;
        case Op::end: {
          int& left = counts[depth - 1];
          if (left == 0 || --left > 0) {
            pc = st.number + 1;
          } else {
            --depth;
            ++pc;
          }
          break;
        }
        case Op::expect: {
          const Nanoseconds until = st.duration >= kForever ? kForever : side_->now() + st.duration;
          for (;;) {
            const size_t end = matchend(s_.pieces + st.first, st.count, buffer_, pending_, &scans_[0]);
            if (end > 0) {
              use(end);
              break;
            }
            if (side_->now() >= until) {
              say("line %d: what the expect waits for did not come in time", st.line);
              return false;
            }
            if (!take(until)) return false;
          }
          ++pc;
          break;
        }
        case Op::await:
          if (!side_->await(st.signal, st.on,
                            st.duration >= kForever ? kForever : side_->now() + st.duration)) {
            say("line %d: the program's %s did not turn %s in time", st.line,
                st.signal == Signal::rts ? "RTS" : "DTR", st.on ? "on" : "off");
            return false;
          }
          ++pc;
          break;
        case Op::speaks:
          ++pc;
          break;
        case Op::go:
          *state = st.number;
          return true;
        default:
          if (!simple(st, state)) return false;
          ++pc;
          break;
      }
    }
    if (s_.nstates == 0) {
      say("the script ended at its last line");
      return false;
    }
    *state = 0;
    return true;
  }

  // The states, from `state` on, until the line closes or a stop.
  void states(int state) {
    Nanoseconds due[kClausesInAState];
    int entered = -1;
    for (;;) {
      const StateBlock& b = s_.states[state];
      const Clause* c = s_.clauses + b.firstclause;
      const int nc = b.clauses;
      if (entered != state) {
        rescan();
        const Nanoseconds now = side_->now();
        for (int k = 0; k < nc; ++k) due[k] = c[k].every ? now + c[k].period : kForever;
        entered = state;
      }
      // The clause whose pattern ends first in what came, or whose time came.
      int chosen = -1;
      size_t best = 0;
      for (int k = 0; k < nc; ++k) {
        if (c[k].every) continue;
        const size_t end = matchend(s_.pieces + c[k].first, c[k].count, buffer_, pending_, &scans_[k]);
        if (end > 0 && (chosen < 0 || end < best)) {
          chosen = k;
          best = end;
        }
      }
      const Nanoseconds now = side_->now();
      Nanoseconds next = kForever;
      if (chosen < 0) {
        for (int k = 0; k < nc; ++k) {
          if (!c[k].every) continue;
          if (due[k] <= now) {
            chosen = k;
            due[k] = now + c[k].period;
            nused_ = 0;
            break;
          }
          if (due[k] < next) next = due[k];
        }
      } else {
        std::memcpy(used_, buffer_, best);
        nused_ = best;
        use(best);
      }
      if (chosen < 0) {
        if (!take(next)) return;
        continue;
      }
      int go = state;
      for (int k = c[chosen].from; k < c[chosen].to; ++k) {
        if (!simple(s_.statements[k], &go)) return;
        if (go != state) break;
      }
      state = go;
    }
  }

 private:
  const Script& s_;
  Side* side_;
  uint8_t buffer_[kPending];
  size_t pending_ = 0;
  uint8_t used_[kPending];  // what the clause that runs used up, for echo
  size_t nused_ = 0;
  Scan scans_[kClausesInAState];  // each clause's of the state, or the expect's (the first)
  bool overflowed_ = false;
  bool mismatch_ = false;
  int busy_ = 0;
};

}  // namespace

void run(const Script& script, Side* side) noexcept {
  Runner* r = new (std::nothrow) Runner(script, side);
  if (r == nullptr) {
    side->say("no memory to run the script");
    return;
  }
  int state = -1;
  if (r->top(&state) && state >= 0) r->states(state);
  delete r;
}

}  // namespace peer
