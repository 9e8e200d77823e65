// The probe's servers' sockets: the addresses the listening one takes, each refusal and its
// code; sending all of an answer, or giving up on a client that stops reading.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "portlibs/net/listen.h"

namespace {

struct Outcome {
  int code;
  std::string said;
  net::Listening l;
};

Outcome listen(const std::string& where, bool anyhost) {
  Outcome o{};
  char* text = nullptr;
  size_t size = 0;
  FILE* said = open_memstream(&text, &size);
  o.code = net::listenon(where.c_str(), "server: --listen", anyhost, 4, said, &o.l);
  std::fclose(said);
  o.said = text;
  std::free(text);
  return o;
}

// A client connects to what was bound.
bool connects(const net::Listening& l) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(l.service)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

TEST(Listen, TakesHostAndPortOrPortAlone) {
  struct Case { const char* where; bool anyhost; const char* host; };
  const Case cases[] = {
      {"127.0.0.1:0", false, "127.0.0.1"},
      {"0", false, "127.0.0.1"},     // the loopback address unless a host is named
      {":0", true, nullptr},         // every address, where allowed
  };
  for (const Case& c : cases) {
    Outcome o = listen(c.where, c.anyhost);
    ASSERT_EQ(o.code, 0) << c.where << ": " << o.said;
    EXPECT_EQ(o.said, "") << c.where;
    if (c.host != nullptr) {
      EXPECT_STREQ(o.l.host, c.host) << c.where;
    }
    EXPECT_NE(std::atoi(o.l.service), 0) << c.where << ": the port chosen, not 0";
    EXPECT_TRUE(fcntl(o.l.fd, F_GETFD) & FD_CLOEXEC) << c.where;
    EXPECT_TRUE(connects(o.l)) << c.where;
    close(o.l.fd);
  }
}

TEST(Listen, RefusalsSayWhyWithTheirCode) {
  Outcome held = listen("127.0.0.1:0", false);
  ASSERT_EQ(held.code, 0) << held.said;
  const std::string taken = std::string("127.0.0.1:") + held.l.service;
  struct Case { std::string where; bool anyhost; int code; std::string said; };
  const Case cases[] = {
      {":0", false, 2, "server: --listen :0: not [HOST:]PORT\n"},
      {std::string(300, 'h') + ":1", true, 2, "server: --listen " + std::string(300, 'h') + ":1: not HOST:PORT\n"},
      {"127.0.0.1:", false, 2, "server: --listen 127.0.0.1:: no such address\n"},
      {"127.0.0.1:notaport", false, 2, "server: --listen 127.0.0.1:notaport: no such address\n"},
      {taken, false, 1, "server: --listen " + taken + ": Address already in use\n"},
  };
  for (const Case& c : cases) {
    Outcome o = listen(c.where, c.anyhost);
    EXPECT_EQ(o.code, c.code) << c.where;
    EXPECT_EQ(o.said, c.said);
    EXPECT_EQ(o.l.fd, -1) << c.where;
  }
  close(held.l.fd);
}

// A connected pair on loopback: the server's end and the client's.
struct Connection {
  int server = -1, client = -1;
  Connection() {
    Outcome o = listen("127.0.0.1:0", false);
    client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(o.l.service)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (o.code == 0 && connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      server = accept(o.l.fd, nullptr, nullptr);
    }
    close(o.l.fd);
  }
  ~Connection() {
    if (server >= 0) close(server);
    if (client >= 0) close(client);
  }
};

TEST(Send, AllOfABigAnswerReachesAReadingClient) {
  Connection c;
  ASSERT_GE(c.server, 0);
  std::vector<uint8_t> answer(8 << 20);
  for (size_t k = 0; k < answer.size(); ++k) answer[k] = static_cast<uint8_t>(k * 7);
  std::vector<uint8_t> got;
  std::thread reader([&] {
    uint8_t buffer[65536];
    for (ssize_t k; got.size() < answer.size() && (k = recv(c.client, buffer, sizeof buffer, 0)) > 0;) {
      got.insert(got.end(), buffer, buffer + k);
    }
  });
  EXPECT_TRUE(net::sendall(c.server, answer.data(), answer.size(), 5000));
  reader.join();
  EXPECT_TRUE(got == answer);
}

// A client that reads nothing: the send gives up after its wait, even for an answer far larger
// than the room left (a send that blocked for all of it would never return).
TEST(Send, AClientThatStopsReadingIsGivenUpOn) {
  Connection c;
  ASSERT_GE(c.server, 0);
  std::vector<uint8_t> answer(64 << 20, 0x5A);
  EXPECT_FALSE(net::sendall(c.server, answer.data(), answer.size(), 200));
}

TEST(Send, AClientThatWentIsSaid) {
  Connection c;
  ASSERT_GE(c.server, 0);
  close(c.client);
  c.client = -1;
  std::vector<uint8_t> answer(1 << 20, 1);
  EXPECT_FALSE(net::sendall(c.server, answer.data(), answer.size(), 5000));
}

}  // namespace
