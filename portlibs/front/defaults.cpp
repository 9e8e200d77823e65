// The answers of a device that is not there, which complete() puts where a backend leaves a
// hook null: each says what a program gets from a family the library has none of (the front
// words the reason), and the clock and sleeps are the C++ library's own.
#include <chrono>
#include <thread>

#include "portlibs/front/backend.h"

namespace front {

namespace noserial {
const char* device(int) { return nullptr; }
Outcome open(const Description&, const char*, Line**, uint32_t*) {
  return absent("this port library has no serial lines");
}
void nothing(Line*) {}
Outcome read(Line*, uint8_t*, size_t, size_t* got, Nanoseconds) {
  *got = 0;
  return absent("this line cannot be read");
}
Outcome write(Line*, const uint8_t*, size_t, size_t* put, Nanoseconds) {
  *put = 0;
  return absent("this line cannot be written");
}
Outcome setoutput(Line*, Output, bool) { return absent("this line has no output lines"); }
Outcome inputs(Line*, unsigned* bits) {
  *bits = 0;
  return succeeded();
}
Outcome unsent(Line*, size_t* bytes) {
  *bytes = 0;
  return succeeded();
}
}  // namespace noserial

namespace nojoystick {
Outcome read(Reading*) { return absent("this port library has none"); }
const char* device() { return nullptr; }
}  // namespace nojoystick

namespace noioports {
Outcome spaces(IoPortSpace*, int, int* count) {
  *count = 0;
  return absent("no way to reach them");
}
}  // namespace noioports

namespace plaintiming {
Nanoseconds steadyclock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
void sleepuntil(Nanoseconds deadline) {
  const Nanoseconds left = deadline - steadyclock();
  if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}
Outcome realtime(bool) { return succeeded(); }
}  // namespace plaintiming

namespace nosound {
const char* device() { return nullptr; }
Outcome probe(Format) { return absent("this port library has none"); }
Outcome record(Format, void*, size_t, size_t* got) {
  *got = 0;
  return absent("this port library has none");
}
Outcome open(Format, Player**) { return absent("this port library has none"); }
Outcome play(Player*, const uint8_t*, size_t) { return absent("this port library has none"); }
bool finish(Player*, Nanoseconds, bool (*)()) { return true; }
void close(Player*, bool) {}
Outcome enqueue(Format, const void*, size_t) { return absent("this port library has none"); }
bool busy() { return false; }
size_t queued() { return 0; }
}  // namespace nosound

namespace nosystem {
void errortext(long, char* text, size_t) { text[0] = '\0'; }
void hint(Family, const char*, const Outcome&, char* text, size_t) { text[0] = '\0'; }
void pin() {}
}  // namespace nosystem

}  // namespace front
