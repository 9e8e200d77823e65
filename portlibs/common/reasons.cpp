#include "portlibs/common/reasons.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace portcommon {
namespace {

bool quietfromenvironment() {
  const char* value = std::getenv("QUORLEN_QUIET");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

std::mutex lock;
std::atomic<bool> silenced{quietfromenvironment()};
std::atomic<ReasonSink> sink{nullptr};
uint64_t said[kCauses];  // FNV-1a hashes of the causes said, guarded by lock
int saidcount = 0;
bool full = false;  // the table is full and that has been said, guarded by lock

// Hands one finished line to the sink and, unless silenced, to standard error.
void say(char* line, size_t length) {
  if (const ReasonSink s = sink.load()) s(line);
  if (silenced.load()) return;
  line[length++] = '\n';
  line[length] = '\0';
  std::fputs(line, stderr);
  std::fflush(stderr);
}

uint64_t hash(const char* text) {
  uint64_t h = 14695981039346656037ull;
  for (const char* p = text; *p != '\0'; ++p) {
    h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  }
  return h;
}

}  // namespace

void reason(const char* cause, const char* format, ...) noexcept {
  if (cause == nullptr || format == nullptr) return;
  const uint64_t h = hash(cause);
  char line[kLongestReason + 2];  // the line, its newline, the NUL
  std::lock_guard<std::mutex> hold(lock);
  for (int k = 0; k < saidcount; ++k) {
    if (said[k] == h) return;
  }
  if (saidcount == kCauses) {
    // Said once, so a program that tries many devices learns why it hears no more.
    if (full) return;
    full = true;
    const int n = std::snprintf(line, sizeof line, "reasons: more than %d causes; no further "
                                "ones are said", kCauses);
    if (n > 0) say(line, std::strlen(line));
    return;
  }
  said[saidcount++] = h;

  va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(line, kLongestReason + 1, format, arguments);
  va_end(arguments);
  if (n < 0) return;
  size_t length = std::strlen(line);
  // One line, whatever a path or a system's text held.
  for (size_t k = 0; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(line[k]);
    if (c < 0x20 || c == 0x7f) line[k] = '?';
  }
  say(line, length);
}

void setreasonsink(ReasonSink s) noexcept { sink.store(s); }

bool quiet() noexcept { return silenced.load(); }

void resetreasons(bool q) noexcept {
  std::lock_guard<std::mutex> hold(lock);
  saidcount = 0;
  full = false;
  silenced.store(q);
}

}  // namespace portcommon
