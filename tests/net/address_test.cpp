// HOST:PORT as the network's lines and the remote library take it: what splits, and what is
// refused.
#include <gtest/gtest.h>

#include <string>

#include "portlibs/net/address.h"

namespace {

TEST(HostPort, SplitsNamesAndAddresses) {
  struct Case { const char* text; const char* host; const char* port; };
  const Case cases[] = {
      {"127.0.0.1:4370", "127.0.0.1", "4370"},
      {"board.local:1", "board.local", "1"},
      {"[::1]:65535", "::1", "65535"},
      {"host:007", "host", "7"},  // the port as its number
  };
  for (const Case& c : cases) {
    // Both buffers start as "x", which no case expects, so a call that returned true without
    // writing them would fail the comparisons below.
    char host[256] = "x", port[8] = "x";
    ASSERT_TRUE(net::splithostport(c.text, host, sizeof host, port, sizeof port)) << c.text;
    EXPECT_STREQ(host, c.host) << c.text;
    EXPECT_STREQ(port, c.port) << c.text;
  }
}

TEST(HostPort, RefusesWhatIsNoAddress) {
  // With its terminating null, a host of 255 characters exactly fills the 256-byte buffer used
  // below; one of 256 characters cannot fit and has to be refused, not cut short.
  const std::string longest(255, 'h');
  const std::string toolong(256, 'h');
  // The ports sit just outside 1 to 65535, and an IPv6 address needs both brackets, since its own
  // colons would hide where the port begins.
  const std::string refused[] = {
      "", "host", "host:", ":4370", "::1:4370", "[::1]4370", "[::1:4370", "host:0", "host:65536",
      "host:123456", "host:12a", "host:-1", "ho st:1", "a/b:1", "user@host:1", "host?x:1",
      "host#x:1", "ho\x01st:1", "h\xc3\xa9:1", toolong + ":1",
  };
  for (const std::string& text : refused) {
    char host[256] = "kept", port[8] = "kept";
    EXPECT_FALSE(net::splithostport(text.c_str(), host, sizeof host, port, sizeof port)) << text;
    // A refusal must leave the caller's host as it was, with no partial name written.
    EXPECT_STREQ(host, "kept") << text;
  }
  char host[256], port[8];
  EXPECT_TRUE(net::splithostport((longest + ":1").c_str(), host, sizeof host, port, sizeof port));
  EXPECT_EQ(host, longest);
}

}  // namespace
