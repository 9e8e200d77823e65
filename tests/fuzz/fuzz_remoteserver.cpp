// libFuzzer over what a client may send quorlen serve (portlibs/remote/server.h): the input is
// the client's side of a connection, over a socket pair, to a server with the token "t" and
// most families allowed, in front of stand-ins for a library. Whatever comes back must be
// frames the protocol knows, each whole, and the server must end when the client's side does.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "portlibs/remote/protocol.h"
#include "portlibs/remote/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  // What the server answers, read as it comes so that it never waits on a full socket.
  std::vector<uint8_t> answers;
  std::thread reader([&] {
    uint8_t buffer[65536];
    for (ssize_t n; (n = read(pair[0], buffer, sizeof buffer)) > 0;) answers.insert(answers.end(), buffer, buffer + n);
  });
  std::thread writer([&] {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(pair[0], data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    shutdown(pair[0], SHUT_WR);
  });
  remote::serveforfuzzing(pair[1], "lpt1,com1,joystick,sound,timing", "t");
  writer.join();
  shutdown(pair[1], SHUT_RDWR);
  reader.join();
  close(pair[0]);
  close(pair[1]);
  // Whole frames of the server's kinds.
  size_t at = 0;
  while (at < answers.size()) {
    remote::Kind kind;
    size_t n = 0;
    if (answers.size() - at < remote::kHead || !remote::readhead(answers.data() + at, &kind, &n)) std::abort();
    if (kind != remote::Kind::welcome && kind != remote::Kind::refused && kind != remote::Kind::answer) std::abort();
    at += remote::kHead + n;
    if (at > answers.size()) std::abort();
  }
  return 0;
}
