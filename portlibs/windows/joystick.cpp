// Joystick: the first joystick through WINMM's joyGetPosEx, read anew on every call. Its
// axes already run 0..65535 and its buttons are a bit mask (bit 0 the first button), the
// values a user of the old API expects. Without a joystick the axes rest in the middle.

#include <cstdio>

#include "portlibs/common/scale.h"
#include "portlibs/windows/hardware.h"

namespace {

struct Reading {
  int32_t axes[6];  // X, Y, Z, R, U, V
  int32_t buttons;
};

const char* whynot(MMRESULT result) {
  switch (result) {
    case JOYERR_UNPLUGGED: return "unplugged";
    case JOYERR_PARMS: return "none found (no joystick 1)";
    case MMSYSERR_NODRIVER: return "no joystick driver";
    default: return "not readable";
  }
}

Reading reading() noexcept {
  JOYINFOEX info = {};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  const MMRESULT result = joyGetPosEx(JOYSTICKID1, &info);
  if (result != JOYERR_NOERROR) {
    char cause[32];
    std::snprintf(cause, sizeof cause, "joystick:%u", static_cast<unsigned>(result));
    portcommon::reason(cause,
                       "joystick: %s (joyGetPosEx answered %u): axes read %d, buttons 0; "
                       "plug one in and check it under Game Controllers",
                       whynot(result), static_cast<unsigned>(result), portcommon::kAxisCentre);
    const int32_t c = portcommon::kAxisCentre;
    return {{c, c, c, c, c, c}, 0};
  }
  return {{static_cast<int32_t>(info.dwXpos), static_cast<int32_t>(info.dwYpos),
           static_cast<int32_t>(info.dwZpos), static_cast<int32_t>(info.dwRpos),
           static_cast<int32_t>(info.dwUpos), static_cast<int32_t>(info.dwVpos)},
          static_cast<int32_t>(info.dwButtons)};
}

}  // namespace

int32_t PORTCALL JOYX(void) { return reading().axes[0]; }
int32_t PORTCALL JOYY(void) { return reading().axes[1]; }
int32_t PORTCALL JOYZ(void) { return reading().axes[2]; }
int32_t PORTCALL JOYR(void) { return reading().axes[3]; }
int32_t PORTCALL JOYU(void) { return reading().axes[4]; }
int32_t PORTCALL JOYV(void) { return reading().axes[5]; }
int32_t PORTCALL JOYBUTTON(void) { return reading().buttons; }

// X, Y, Z, R, U, V, buttons, all from one reading; a null pointer is skipped.
int32_t PORTCALL JOYSTICK(int32_t* x, int32_t* y, int32_t* z, int32_t* r, int32_t* u,
                          int32_t* v, int32_t* buttons) {
  const Reading now = reading();
  int32_t* const axes[] = {x, y, z, r, u, v};
  for (int k = 0; k < 6; ++k) {
    if (axes[k] != nullptr) *axes[k] = now.axes[k];
  }
  if (buttons != nullptr) *buttons = now.buttons;
  return 0;
}
