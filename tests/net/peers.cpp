// The network line tests' peers, on loopback, each on a port of its own: a small RFC 2217
// server written for the tests (not from the library's code, so that it is a second
// opinion), and the servers that go wrong. Writes "ROLE PORT" a line to the file it is
// given once every port listens, then serves until it is killed.
//   loop      RFC 2217: answers every setting with the value it took (a rate above 115200:
//             115200), loops RTS to CTS and DTR to DSR and DCD (telling each change in
//             NOTIFY-MODEMSTATE), echoes the data
//   raw       plain TCP echo, for socket://
//   silent    accepts and never says a word
//   plain     a TCP echo that knows no Telnet: it answers RFC 2217's offer with the offer
//   drop      RFC 2217 like loop, but closes the connection at the first data byte
//   hostile   RFC 2217 like loop, but first sends an oversized subnegotiation, a stray SE,
//             an unknown command and a cut-off subnegotiation, and once it has answered the
//             PURGE-DATA the same again, then "ok" as data
//   chatty    64 KiB of data before it says a word, then RFC 2217 like loop (a chatty device
//             behind a device server)
//   stream    a raw TCP device that sends NMEA sentences without end and reads nothing (a GPS
//             opened as rfc2217:// by mistake)
// and once they have answered the PURGE-DATA of an open, the RFC 2217 servers that flood:
//   nops      IAC NOP without end (still reading and echoing)
//   notify    NOTIFY-MODEMSTATE without end (still reading and echoing)
//   endless   a subnegotiation that never ends (still reading and echoing)
//   storm     DO and DONT COM-PORT-OPTION without end, and never reads again
//   unread    nothing, and never reads again
//   refused   a port that was free when asked for: nothing listens there
//   spare     another free port, for ser2net
// Usage: peers FILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

enum : uint8_t { SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255, COMPORT = 44 };

// The malformed Telnet the hostile server sends: an oversized subnegotiation, a stray SE, an
// unknown command, a subnegotiation cut off by IAC and a command.
std::vector<uint8_t> malformed() {
  std::vector<uint8_t> junk = {IAC, SB, COMPORT, 107};
  junk.insert(junk.end(), 500, 0x33);  // far longer than any subnegotiation
  junk.insert(junk.end(), {IAC, SE, IAC, SE, IAC, 17, IAC, SB, COMPORT, 107, IAC, 99});
  return junk;
}

// Writes `unit` again and again until the peer goes.
void flood(int fd, std::mutex* sending, const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> block;
  while (block.size() < 4096) block.insert(block.end(), unit.begin(), unit.end());
  for (;;) {
    std::lock_guard<std::mutex> hold(*sending);
    if (send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
  }
}

int listener(int* port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0) return -1;
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  *port = ntohs(a.sin_port);
  return s;
}

bool sendall(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One RFC 2217 session, parsed byte by byte as the RFC reads; `role` says what it does once
// it has answered a PURGE-DATA (nothing more for loop and drop).
class Session {
 public:
  Session(int fd, const std::string& role) : fd_(fd), drop_(role == "drop"), role_(role) {}

  void run() {
    uint8_t buffer[4096];
    for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;) {
      std::vector<uint8_t> echo;
      for (ssize_t k = 0; k < n; ++k) {
        if (!take(buffer[k], &echo)) return;
      }
      if (!echo.empty() && !send(echo)) return;
      if (purged_ && (role_ == "storm" || role_ == "unread")) break;
    }
    if (role_ == "storm") {
      flood(fd_, &sending_, {IAC, DO, COMPORT, IAC, DONT, COMPORT});
    } else if (role_ == "unread") {
      pollfd p{fd_, POLLRDHUP, 0};  // until the client goes, reading nothing
      while (poll(&p, 1, -1) >= 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
      }
    }
    if (flooder_.joinable()) {
      shutdown(fd_, SHUT_RDWR);
      flooder_.join();
    }
  }

 private:
  // False: the session ends.
  bool take(uint8_t b, std::vector<uint8_t>* echo) {
    switch (state_) {
      case 0:  // data
        if (b == IAC) {
          state_ = 1;
          return true;
        }
        if (drop_) return false;
        echo->push_back(b);
        if (b == IAC) echo->push_back(IAC);
        return true;
      case 1:  // after IAC
        if (b == IAC) {
          state_ = 0;
          if (drop_) return false;
          echo->push_back(IAC);
          echo->push_back(IAC);
        } else if (b >= WILL && b <= DONT) {
          verb_ = b;
          state_ = 2;
        } else if (b == SB) {
          sub_.clear();
          state_ = 3;
        } else {
          state_ = 0;
        }
        return true;
      case 2:  // the option of a verb
        state_ = 0;
        if (verb_ == WILL) return send({IAC, static_cast<uint8_t>(b == COMPORT || b == 0 || b == 3 ? DO : DONT), b});
        if (verb_ == DO) return send({IAC, static_cast<uint8_t>(b == 0 || b == 3 ? WILL : WONT), b});
        return true;
      case 3:  // subnegotiation
        if (b == IAC) {
          state_ = 4;
        } else {
          sub_.push_back(b);
        }
        return true;
      case 4:
        if (b == IAC) {
          sub_.push_back(IAC);
          state_ = 3;
          return true;
        }
        state_ = 0;
        return b != SE || command();
      default:
        return false;
    }
  }

  // A COM-PORT-OPTION command: answered with what was set; the lines looped.
  bool command() {
    if (sub_.size() < 2 || sub_[0] != COMPORT) return true;
    const uint8_t what = sub_[1];
    std::vector<uint8_t> answer = {IAC, SB, COMPORT, static_cast<uint8_t>(what + 100)};
    if (what == 1 && sub_.size() == 6) {  // SET-BAUDRATE: the UART's fastest is 115200
      const uint32_t asked = static_cast<uint32_t>(sub_[2]) << 24 | sub_[3] << 16 | sub_[4] << 8 | sub_[5];
      const uint32_t took = asked > 115200 ? 115200 : asked;
      for (int shift = 24; shift >= 0; shift -= 8) sub_[5 - shift / 8] = static_cast<uint8_t>(took >> shift);
    }
    for (size_t k = 2; k < sub_.size(); ++k) {
      answer.push_back(sub_[k]);
      if (sub_[k] == IAC) answer.push_back(IAC);
    }
    answer.push_back(IAC);
    answer.push_back(SE);
    if (what == 5 && sub_.size() >= 3) {  // SET-CONTROL
      const uint8_t v = sub_[2];
      if (v == 11) rts_ = true;
      if (v == 12) rts_ = false;
      if (v == 8) dtr_ = true;
      if (v == 9) dtr_ = false;
    }
    if (!send(answer)) return false;
    if (what == 5 || what == 11) {
      const uint8_t state = static_cast<uint8_t>((rts_ ? 0x10 : 0) | (dtr_ ? 0xA0 : 0));
      return send({IAC, SB, COMPORT, 107, state, IAC, SE});
    }
    if (what == 12 && !purged_) {
      purged_ = true;
      purged();
    }
    return true;
  }

  // An open is done: what the role does now, beside the session.
  void purged() {
    std::vector<uint8_t> unit;
    if (role_ == "hostile") {
      std::vector<uint8_t> junk = malformed();
      junk.insert(junk.end(), {'o', 'k'});
      send(junk);
    } else if (role_ == "nops") {
      unit = {IAC, NOP};
    } else if (role_ == "notify") {
      unit = {IAC, SB, COMPORT, 107, 0x30, IAC, SE};
    } else if (role_ == "endless") {
      send({IAC, SB, COMPORT, 107});
      unit = {0x33};
    }
    if (!unit.empty()) flooder_ = std::thread(flood, fd_, &sending_, unit);
  }

  bool send(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(sending_);
    return sendall(fd_, bytes);
  }

  int fd_;
  bool drop_;
  std::string role_;
  bool purged_ = false;
  std::mutex sending_;
  std::thread flooder_;
  int state_ = 0;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sub_;
  bool rts_ = false;
  bool dtr_ = false;
};

void serve(int listening, const std::string& role) {
  for (;;) {
    const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread([fd, role] {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      if (role == "hostile") {
        sendall(fd, malformed());
      } else if (role == "chatty") {
        sendall(fd, std::vector<uint8_t>(65536, 'c'));
      }
      if (role == "raw" || role == "plain") {
        uint8_t buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
          if (!sendall(fd, std::vector<uint8_t>(buffer, buffer + n))) break;
        }
      } else if (role == "stream") {
        std::mutex sending;
        const char* sentence = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
        flood(fd, &sending, std::vector<uint8_t>(sentence, sentence + std::strlen(sentence)));
      } else if (role == "silent") {  // holds the connection, reads nothing
        pollfd p{fd, POLLRDHUP, 0};
        while (poll(&p, 1, -1) >= 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
        }
      } else {
        Session(fd, role).run();
      }
      close(fd);
    }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: peers FILE\n");
    return 2;
  }
  std::string ports;
  std::vector<std::thread> threads;
  for (const char* role : {"loop", "raw", "silent", "plain", "drop", "hostile", "chatty", "stream",
                           "nops", "notify", "endless", "storm", "unread"}) {
    int port = 0;
    const int s = listener(&port);
    if (s < 0) {
      std::perror("listen");
      return 1;
    }
    ports += std::string(role) + " " + std::to_string(port) + "\n";
    threads.emplace_back(serve, s, role);
  }
  for (const char* role : {"refused", "spare"}) {
    int port = 0;
    const int s = listener(&port);
    close(s);
    ports += std::string(role) + " " + std::to_string(port) + "\n";
  }
  const std::string temporary = std::string(argv[1]) + ".new";
  if (FILE* f = std::fopen(temporary.c_str(), "w")) {
    std::fputs(ports.c_str(), f);
    std::fclose(f);
    std::rename(temporary.c_str(), argv[1]);
  }
  for (std::thread& t : threads) t.join();
}
