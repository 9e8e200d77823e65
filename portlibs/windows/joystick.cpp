// Joystick: the first joystick through WINMM's joyGetPosEx, read anew on every call. Its
// axes already run 0..65535 and its buttons are a bit mask (bit 0 the first button).
#include "portlibs/windows/backend.h"

namespace windowsbackend {
namespace {

const char* whynot(MMRESULT result) {
  switch (result) {
    case JOYERR_UNPLUGGED: return "unplugged";
    case JOYERR_PARMS: return "none found (no joystick 1)";
    case MMSYSERR_NODRIVER: return "no joystick driver";
    default: return "not readable";
  }
}

Outcome readstick(front::Reading* reading) {
  JOYINFOEX info = {};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  const MMRESULT result = joyGetPosEx(JOYSTICKID1, &info);
  if (result != JOYERR_NOERROR) {
    return front::absent(step("%s (joyGetPosEx answered %u)", whynot(result), static_cast<unsigned>(result)));
  }
  reading->scale = front::Reading::Scale::unsigned16;
  const DWORD axes[] = {info.dwXpos, info.dwYpos, info.dwZpos, info.dwRpos, info.dwUpos, info.dwVpos};
  for (int k = 0; k < 6; ++k) reading->axes[k] = static_cast<int32_t>(axes[k]);
  reading->buttons = info.dwButtons;
  return front::succeeded();
}

}  // namespace

constexpr front::JoystickHooks kJoystick = front::complete(front::JoystickHooks{readstick, nullptr});

}  // namespace windowsbackend
