#include "portlibs/front/reasons.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

namespace front {
namespace {

bool quietby(const char* value) { return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0; }
bool quietfromenvironment() { return quietby(std::getenv("QUORLEN_QUIET")); }

std::mutex lock;
std::atomic<bool> silenced{quietfromenvironment()};
std::atomic<ReasonSink> sink{nullptr};
uint64_t told[kCauses];  // FNV-1a hashes of the causes told, guarded by lock
int toldcount = 0;
bool full = false;  // the table is full and that has been told, guarded by lock

// Hands one finished line to the sink and, unless silenced, to standard error.
void writeline(char* line, size_t length) {
  if (const ReasonSink s = sink.load()) s(line);
  if (silenced.load()) return;
  line[length++] = '\n';
  line[length] = '\0';
  std::fputs(line, stderr);
  std::fflush(stderr);
}

// FNV-1a over the cause's parts, each ended by a byte no text holds.
uint64_t mix(uint64_t h, unsigned char byte) { return (h ^ byte) * 1099511628211ull; }

uint64_t hash(const Cause& cause) {
  uint64_t h = 14695981039346656037ull;
  for (const char* part : {cause.family, cause.device, cause.step}) {
    for (const char* p = part != nullptr ? part : ""; *p != '\0'; ++p) {
      h = mix(h, static_cast<unsigned char>(*p));
    }
    h = mix(h, 0xFF);
  }
  const uint64_t code = static_cast<uint64_t>(static_cast<int64_t>(cause.code));
  for (unsigned shift = 0; shift < 64; shift += 8) h = mix(h, static_cast<unsigned char>(code >> shift));
  return h;
}

}  // namespace

void tell(const Cause& cause, const char* format, ...) noexcept {
  if (format == nullptr) return;
  const uint64_t h = hash(cause);
  char line[kLongestReason + 2];  // the line, its newline, the NUL
  std::lock_guard<std::mutex> hold(lock);
  for (int k = 0; k < toldcount; ++k) {
    if (told[k] == h) return;
  }
  if (toldcount == kCauses) {
    // Said once, so a program that tries many devices learns why it hears no more.
    if (full) return;
    full = true;
    const int n = std::snprintf(line, sizeof line, "reasons: more than %d causes; no further "
                                "ones are said", kCauses);
    if (n > 0) writeline(line, std::strlen(line));
    return;
  }
  told[toldcount++] = h;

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
  writeline(line, length);
}

void setreasonsink(ReasonSink s) noexcept { sink.store(s); }

bool quiet() noexcept { return silenced.load(); }

void setquiet(const char* value) noexcept { silenced.store(quietby(value)); }

void resetreasons(bool q) noexcept {
  std::lock_guard<std::mutex> hold(lock);
  toldcount = 0;
  full = false;
  silenced.store(q);
}

}  // namespace front
