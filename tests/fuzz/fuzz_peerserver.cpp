// libFuzzer over what an RFC 2217 client may send quorlen peer's server (portlibs/peer/serve.h):
// the input goes down one end of a socket pair, the server's side of the echo script reads
// the other until the input ends, answering the Telnet negotiation and echoing the data.
// What the server sends back is read as it comes (by a thread of the harness: the server
// lets go of a client that reads nothing) and checked: the fuzzed client parser takes it,
// and it carries no more data bytes than the input sent.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "portlibs/net/telnet.h"
#include "portlibs/peer/script.h"
#include "portlibs/peer/serve.h"

namespace {

peer::Script* echo() {
  static peer::Script* script = [] {
    const char text[] = "set cts on\nstate s\n  on ??: echo\nend\n";
    int line = 0;
    char why[128];
    return peer::parse(text, sizeof text - 1, &line, why, sizeof why);
  }();
  return script;
}

struct Counter : telnet::Handler {
  void data(uint8_t) override { ++datacount; }
  void command(uint8_t, uint8_t) override {}
  void subnegotiation(uint8_t, const uint8_t*, size_t) override {}
  size_t datacount = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 4000) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
  // All of the input at once, then the client's end half-closed: the server sees it go.
  size_t sent = 0;
  while (sent < size) {
    const ssize_t w = write(pair[0], input + sent, size - sent);
    if (w <= 0) std::abort();
    sent += static_cast<size_t>(w);
  }
  shutdown(pair[0], SHUT_WR);
  telnet::Parser parser;
  Counter counter;
  std::thread reader([&] {
    uint8_t back[4096];
    for (ssize_t n; (n = read(pair[0], back, sizeof back)) > 0;) parser.feed(back, static_cast<size_t>(n), counter);
  });
  peer::Side* side = peer::rfc2217side(pair[1]);
  if (side == nullptr) std::abort();
  peer::run(*echo(), side);
  peer::destroyside(side);
  close(pair[1]);
  reader.join();
  if (counter.datacount > size) std::abort();
  close(pair[0]);
  return 0;
}
