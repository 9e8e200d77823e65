// Joystick: by default a stick resting in the middle of every axis, no button pressed.
// QUORLEN_VIRTUAL_JOYSTICK (read once, at the first reading) sets it moving:
//   circle  X and Y go round a circle once in 4 s; Z, R, U and V sweep end to end and back
//           in 6, 8, 10 and 12 s; the buttons are pressed one after another, one a second
//           (button 1, 2, 3, 4, then again)
//   FILE    replays the positions of a text file, in a loop: a line is "MS X Y Z R U V
//           BUTTONS", the time in milliseconds from the start (rising), the axes 0..65535 and
//           the buttons as a number (0x.. for hex); the axes move in a straight line from one
//           line to the next, the buttons change at each line; # starts a comment
// A file that cannot be read or has no valid line leaves the stick at rest and says why once.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "portlibs/front/settings.h"
#include "portlibs/front/number.h"
#include "portlibs/front/reasons.h"
#include "portlibs/front/scale.h"
#include "portlibs/front/front.h"
#include "portlibs/virtual/backend.h"

namespace virtualbackend {
namespace {

constexpr double kTurn = 6.283185307179586;

struct Point {
  long long ms;
  int32_t axes[6];
  uint32_t buttons;
};

enum class Motion { rest, circle, replay };

Motion motion = Motion::rest;
std::vector<Point> points;  // the replay, times rising
Nanoseconds start = 0;

// One line of a replay file into `p`; false for a line that is not one.
bool parsepoint(const char* line, Point* p) {
  char* end = nullptr;
  p->ms = std::strtoll(line, &end, 10);
  if (end == line || p->ms < 0) return false;
  for (int32_t& axis : p->axes) {
    const char* at = end;
    const long v = std::strtol(at, &end, 10);
    if (end == at || v < 0 || v > front::kAxisLargest) return false;
    axis = static_cast<int32_t>(v);
  }
  const char* at = end;
  while (*at == ' ' || *at == '\t') ++at;
  unsigned long b = 0;
  const char* rest = front::scannumber(at, 0xFFFFFFFFul, &b);  // decimal, or 0x: never octal
  if (rest == nullptr) return false;
  p->buttons = static_cast<uint32_t>(b);
  while (*rest == ' ' || *rest == '\t' || *rest == '\r' || *rest == '\n') ++rest;
  return *rest == '\0';
}

// Reads the replay file; says why and leaves the stick at rest when it gives nothing.
void loadreplay(const char* name) {
  FILE* f = std::fopen(name, "r");
  if (f == nullptr) {
    front::tell({"joystick", name, "open", errno}, "QUORLEN_VIRTUAL_JOYSTICK: %s: %s", name,
                std::strerror(errno));
    return;
  }
  char line[512];
  int number = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    ++number;
    char* hash = std::strchr(line, '#');
    if (hash != nullptr) *hash = '\0';
    const char* text = line;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '\0' || *text == '\n' || *text == '\r') continue;
    Point p{};
    if (!parsepoint(text, &p) || (!points.empty() && p.ms < points.back().ms)) {
      front::tell({"joystick", name, "line", number},
                  "QUORLEN_VIRTUAL_JOYSTICK: %s: line %d is not \"MS X Y Z R U V BUTTONS\" "
                  "with the time rising and the axes 0..65535: the stick rests", name, number);
      points.clear();
      std::fclose(f);
      return;
    }
    points.push_back(p);
  }
  std::fclose(f);
  if (points.empty()) {
    front::tell({"joystick", name, "empty"}, "QUORLEN_VIRTUAL_JOYSTICK: %s: no positions in it: "
                "the stick rests", name);
    return;
  }
  motion = Motion::replay;
}

void choose() {
  start = front::now();
  const char* setting = front::setting("QUORLEN_VIRTUAL_JOYSTICK");
  if (setting == nullptr) return;
  if (std::strcmp(setting, "circle") == 0) {
    motion = Motion::circle;
    return;
  }
  loadreplay(setting);
}

// An axis sweeping 0..65535 and back in `period` seconds, at `t` seconds.
int32_t sweep(double t, double period) {
  const double phase = std::fmod(t, period) / period;  // 0..1
  const double up = phase < 0.5 ? phase * 2 : 2 - phase * 2;
  return static_cast<int32_t>(std::lround(up * front::kAxisLargest));
}

void circle(double t, front::Reading* reading) {
  const double radius = front::kAxisCentre;
  const double angle = kTurn * std::fmod(t, 4.0) / 4.0;
  reading->axes[0] = static_cast<int32_t>(std::lround(front::kAxisCentre + radius * std::cos(angle)));
  reading->axes[1] = static_cast<int32_t>(std::lround(front::kAxisCentre + radius * std::sin(angle)));
  reading->axes[2] = sweep(t, 6.0);
  reading->axes[3] = sweep(t, 8.0);
  reading->axes[4] = sweep(t, 10.0);
  reading->axes[5] = sweep(t, 12.0);
  reading->buttons = 1u << (static_cast<long long>(t) % 4);
}

void replay(double t, front::Reading* reading) {
  const long long length = points.back().ms;
  long long ms = static_cast<long long>(t * 1000.0);
  if (length > 0) ms %= length + 1;
  size_t i = 0;
  while (i + 1 < points.size() && points[i + 1].ms <= ms) ++i;
  const Point& a = points[i];
  const Point& b = i + 1 < points.size() ? points[i + 1] : a;
  const double f = b.ms > a.ms ? static_cast<double>(ms - a.ms) / static_cast<double>(b.ms - a.ms) : 0.0;
  for (int k = 0; k < 6; ++k) {
    reading->axes[k] = static_cast<int32_t>(std::lround(a.axes[k] + f * (b.axes[k] - a.axes[k])));
  }
  reading->buttons = a.buttons;
}

Outcome readstick(front::Reading* reading) {
  static const bool chosen = (choose(), true);
  (void)chosen;
  reading->scale = front::Reading::Scale::unsigned16;
  for (int32_t& axis : reading->axes) axis = front::kAxisCentre;
  reading->buttons = 0;
  const double t = static_cast<double>(front::now() - start) / 1e9;
  if (motion == Motion::circle) circle(t, reading);
  if (motion == Motion::replay) replay(t, reading);
  return front::succeeded();
}

}  // namespace

constexpr front::JoystickHooks kJoystick = front::complete(front::JoystickHooks{readstick, nullptr});

}  // namespace virtualbackend
