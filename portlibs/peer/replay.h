// A spy log (spy:MAPPING?log=FILE) replayed as the device it recorded: the log becomes a
// script in which what the program sent is expected, what the device sent is sent after the
// time it took then, and the device's lines are set when they changed. So the program gets the
// device's answers, each after its request, with the times kept or scaled.
#pragma once

#include <cstddef>
#include <string>

#include "portlibs/front/spylog.h"

namespace peer {

struct Script;

// What every spy log starts with.
using front::kSpyLogHead;

// Whether `text` is a spy log (it starts with kSpyLogHead).
bool isspylog(const char* text, size_t length) noexcept;

struct Replay {
  double speed = 1;  // 2: every wait half as long
  int session = 1;   // which OPENCOM of the log, from 1
};

// The script that replays the log in `text`: false with *line the log's line (0 for the log
// as a whole) and why, for a record that does not read or a session the log does not hold.
bool replayscript(const char* text, size_t length, const Replay& how, std::string* script, int* line, char* why,
                  size_t whysize);

// Parses the replaying script of a log already read; as parse answers, with the log's line.
Script* parsereplay(const char* text, size_t length, const Replay& how, int* line, char* why,
                    size_t whysize) noexcept;

}  // namespace peer
