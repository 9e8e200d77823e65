// libFuzzer over spy logs (portlibs/peer/replay.h): any input is read as a log, for each of
// its first sessions. A log the reader takes must make a script the parser takes too (the
// replay's escaping of any byte, its waits and its lines), and one it refuses must say why on
// a line of the log.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portlibs/peer/replay.h"
#include "portlibs/peer/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  for (int session = 1; session <= 2; ++session) {
    peer::Replay how;
    how.session = session;
    how.speed = session == 1 ? 1 : 3.5;
    std::string script;
    int line = -1;
    char why[256] = "";
    if (!peer::replayscript(text, size, how, &script, &line, why, sizeof why)) {
      if (why[0] == '\0' || line < 0) std::abort();
      continue;
    }
    int at = 0;
    peer::Script* s = peer::parse(script.data(), script.size(), &at, why, sizeof why);
    if (s == nullptr && script.size() <= (1u << 20)) std::abort();  // a replay that does not parse
    peer::destroy(s);
  }
  return 0;
}
