// libFuzzer over what a server may send the remote port library (portlibs/remote/client.cpp,
// under the front): the input is the server's side of every connection the library makes
// during one round of calls (INPORT, JOYSTICK, OPENCOM, READBYTE, SENDBYTE, CTS, SOUNDIN,
// CLOSECOM) to a listener on loopback, which sends it (with the call's id where the input says
// AA AA AA AA) and closes. The sanitizers watch the
// reading of welcomes, refusals and answers; each call must come back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "contract/procedures.h"

QUORLEN_PORT_PROCEDURES(QUORLEN_DECLARE_PORT_PROCEDURE)

namespace {

std::mutex lock;
std::string input;  // what the listener sends each connection, guarded by lock

void sendall(int c, const char* from, size_t n) {
  while (n > 0) {
    const ssize_t k = send(c, from, n, MSG_NOSIGNAL);
    if (k <= 0) return;
    from += k;
    n -= static_cast<size_t>(k);
  }
}

// One frame the client sends, within 0.2 s: its payload, or "" when none came whole.
std::string frame(int c) {
  timeval t{0, 200000};
  setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  uint8_t head[5];
  if (recv(c, head, 5, MSG_WAITALL) != 5) return "";
  const uint32_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
  if (n == 0 || n > 65536) return "";
  std::string payload(n - 1, '\0');
  if (n > 1 && recv(c, &payload[0], n - 1, MSG_WAITALL) != static_cast<ssize_t>(n - 1)) return "";
  return payload;
}

// Each connection: the input's first frame after the client's HELLO (a welcome, as a rule),
// the rest after its CALL, with every AA AA AA AA in it made the call's id, so that answers
// can match the call they answer.
void listener(int fd) {
  for (;;) {
    const int c = accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    std::string bytes;
    {
      std::lock_guard<std::mutex> hold(lock);
      bytes = input;
    }
    size_t first = bytes.size();
    if (bytes.size() >= 5) {
      const uint32_t n = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
                         static_cast<uint8_t>(bytes[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
      if (n <= bytes.size() - 4) first = 4 + n;
    }
    frame(c);
    sendall(c, bytes.data(), first);
    // Only a client welcomed sends its call.
    const bool welcome = first < bytes.size() && bytes[4] == 3;
    const std::string call = welcome ? frame(c) : std::string();
    if (call.size() >= 4) {
      for (size_t at = bytes.find("\xAA\xAA\xAA\xAA", first); at != std::string::npos;
           at = bytes.find("\xAA\xAA\xAA\xAA", at + 4)) {
        bytes.replace(at, 4, call, 0, 4);
      }
    }
    if (first < bytes.size()) sendall(c, bytes.data() + first, bytes.size() - first);
    close(c);
  }
}

bool started = [] {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    std::abort();
  }
  char where[64];
  std::snprintf(where, sizeof where, "remote://127.0.0.1:%u", ntohs(a.sin_port));
  setenv("QUORLEN_REMOTE", where, 1);
  setenv("QUORLEN_QUIET", "1", 1);
  std::thread(listener, fd).detach();
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::lock_guard<std::mutex> hold(lock);
    input.assign(reinterpret_cast<const char*>(data), size);
  }
  TIMEOUT(0);
  INPORT(0x378);
  int32_t v[7];
  JOYSTICK(v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6);
  if (OPENCOM("COM1") == 1) {
    READBYTE();
    SENDBYTE('x');
    CTS();
    CLOSECOM();
  }
  int16_t samples[64];
  SOUNDSETBYTES(2);
  SOUNDIN(samples, 64);
  return 0;
}
