// Joystick: a stick resting in the middle of every axis, no button pressed.
#include "portlibs/front/scale.h"
#include "portlibs/virtual/backend.h"

namespace virtualbackend {

Outcome readstick(front::Reading* reading) {
  reading->scale = front::Reading::Scale::unsigned16;
  for (int32_t& axis : reading->axes) axis = front::kAxisCentre;
  reading->buttons = 0;
  return front::succeeded();
}

}  // namespace virtualbackend
