// Joystick readings in the values a user of the old API expects: axes 0..65535 with the
// centre at 32767, buttons as a bit mask with bit 0 the first button. Without a joystick
// (none there, or none readable) the axes rest at the centre and no button is pressed, with
// the reason.
#include <cstdio>

#include "portlibs/front/front.h"
#include "portlibs/front/scale.h"

namespace front {
namespace {

Reading snapshot() noexcept {
  beforecall();
  Reading r;
  const JoystickHooks& hooks = *kBackend.joystick;
  const Outcome o = hooks.read(&r);
  if (!ok(o)) {
    char name[300] = "joystick";
    const char* device = hooks.device();
    if (device != nullptr && device[0] != '\0') std::snprintf(name, sizeof name, "joystick %s", device);
    tellfailure(Family::joystick, name, o, device, "; the axes read 32767, the buttons 0");
    Reading centred;
    for (int32_t& axis : centred.axes) axis = kAxisCentre;
    return centred;
  }
  if (r.scale == Reading::Scale::signed16) {
    for (int32_t& axis : r.axes) axis = axisfromsigned(axis);
  }
  return r;
}

}  // namespace
}  // namespace front

using namespace front;

int32_t PORTCALL JOYX(void) { return snapshot().axes[0]; }
int32_t PORTCALL JOYY(void) { return snapshot().axes[1]; }
int32_t PORTCALL JOYZ(void) { return snapshot().axes[2]; }
int32_t PORTCALL JOYR(void) { return snapshot().axes[3]; }
int32_t PORTCALL JOYU(void) { return snapshot().axes[4]; }
int32_t PORTCALL JOYV(void) { return snapshot().axes[5]; }
int32_t PORTCALL JOYBUTTON(void) { return static_cast<int32_t>(snapshot().buttons); }

// X, Y, Z, R, U, V, buttons, all from one reading. A null pointer is skipped.
int32_t PORTCALL JOYSTICK(int32_t* x, int32_t* y, int32_t* z, int32_t* r, int32_t* u,
                          int32_t* v, int32_t* buttons) {
  const Reading now = snapshot();
  int32_t* const axes[] = {x, y, z, r, u, v};
  for (int k = 0; k < 6; ++k) {
    if (axes[k] != nullptr) *axes[k] = now.axes[k];
  }
  if (buttons != nullptr) *buttons = static_cast<int32_t>(now.buttons);
  return 0;
}
