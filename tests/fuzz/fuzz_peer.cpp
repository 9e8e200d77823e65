// libFuzzer over the peer's scripts (portlibs/peer/script.h): the input up to its first NUL
// is a script, the rest what the program sends. A script the parser takes is run against a
// program's end on a clock of its own, whose waits pass at once and which closes the line
// after a bounded number of calls, so every run ends; the sanitizers watch the parser and
// the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portlibs/peer/script.h"

namespace {

class Program : public peer::Side {
 public:
  Program(const uint8_t* sent, size_t n) : sent_(sent), n_(n) {}
  peer::Nanoseconds now() override { return clock_; }
  long receive(uint8_t* into, size_t room, peer::Nanoseconds deadline) override {
    if (!call()) return -1;
    if (at_ < n_) {
      // A few bytes at a time, as a line delivers them.
      size_t k = room < 3 ? room : 3;
      if (k > n_ - at_) k = n_ - at_;
      std::memcpy(into, sent_ + at_, k);
      at_ += k;
      return static_cast<long>(k);
    }
    pass(deadline);
    return 0;
  }
  bool transmit(const uint8_t*, size_t n) override {
    got_ += n;
    return call();
  }
  void drive(peer::Signal, bool) override {}
  bool await(peer::Signal, bool on, peer::Nanoseconds deadline) override {
    pass(deadline);
    return call() && on;
  }
  bool sleep(peer::Nanoseconds deadline) override {
    pass(deadline);
    return call();
  }
  peer::Settings settings() override { return {}; }
  void say(const char* line) override {
    if (std::strlen(line) >= 512) std::abort();  // said lines are bounded
  }

 private:
  bool call() { return ++calls_ < 5000; }
  void pass(peer::Nanoseconds deadline) {
    if (deadline > clock_ && deadline < clock_ + 86400LL * 1000000000 * 2) clock_ = deadline;
  }
  const uint8_t* sent_;
  size_t n_;
  size_t at_ = 0;
  size_t got_ = 0;
  int calls_ = 0;
  peer::Nanoseconds clock_ = 1000000000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t scriptsize = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  int line = -1;
  char why[256];
  peer::Script* script = peer::parse(reinterpret_cast<const char*>(data), scriptsize, &line, why, sizeof why);
  if (script == nullptr) {
    if (line < 0 || std::strlen(why) == 0) std::abort();  // a refusal always says where and why
    return 0;
  }
  const size_t rest = nul != nullptr ? size - scriptsize - 1 : 0;
  Program program(nul != nullptr ? nul + 1 : data + size, rest);
  peer::run(*script, &program);
  peer::destroy(script);
  return 0;
}
