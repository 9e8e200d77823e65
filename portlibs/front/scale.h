// Joystick readings in the values a user of the old API expects: axes 0..65535 with the
// centre at 32767, buttons as a bit mask with bit 0 the first button.
#pragma once

#include <cstdint>

namespace front {

constexpr int32_t kAxisCentre = 32767;  // an axis at rest, or with no joystick
constexpr int32_t kAxisLargest = 65535;

// A driver's -32767..32767 (its -32768 taken as -32767) to 0..65535, 0 to the centre.
constexpr int32_t axisfromsigned(int32_t value) {
  const int32_t v = value < -32767 ? -32767 : value > 32767 ? 32767 : value;
  return static_cast<int32_t>((static_cast<int64_t>(v) + 32767) * kAxisLargest / 65534);
}

// Button `index` (0 the first) pressed or released in `mask`; buttons past 31 have no bit.
constexpr uint32_t withbutton(uint32_t mask, unsigned index, bool pressed) {
  return index > 31 ? mask : pressed ? mask | (1u << index) : mask & ~(1u << index);
}

}  // namespace front
