// Joystick: a stick resting in the middle of every axis, no button pressed.
#include "portlibs/virtual/virtual.h"

namespace {

constexpr int32_t kCentre = 32767;  // axes run 0..65535
constexpr int32_t kNoButton = 0;

}  // namespace

int32_t PORTCALL JOYX(void) { return kCentre; }
int32_t PORTCALL JOYY(void) { return kCentre; }
int32_t PORTCALL JOYZ(void) { return kCentre; }
int32_t PORTCALL JOYR(void) { return kCentre; }
int32_t PORTCALL JOYU(void) { return kCentre; }
int32_t PORTCALL JOYV(void) { return kCentre; }
int32_t PORTCALL JOYBUTTON(void) { return kNoButton; }

// X, Y, Z, R, U, V, buttons: the single readings, through the seven pointers in that
// order. A null pointer is skipped.
int32_t PORTCALL JOYSTICK(int32_t* x, int32_t* y, int32_t* z, int32_t* r, int32_t* u,
                          int32_t* v, int32_t* buttons) {
  int32_t* const axes[] = {x, y, z, r, u, v};
  for (int32_t* axis : axes) {
    if (axis != nullptr) *axis = kCentre;
  }
  if (buttons != nullptr) *buttons = kNoButton;
  return 0;
}
