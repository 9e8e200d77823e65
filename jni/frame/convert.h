// The named conversions between Java's values and the port library's: which bits of a
// procedure's result reach Java, zero- or sign-extended, and what a Java flag becomes.
#pragma once

#include <jni.h>

#include <cstdint>

namespace convert {

// --- Results: a procedure's result into a native's JNI result ---

// All 32 bits, unchanged.
constexpr jint whole(int32_t result) noexcept { return static_cast<jint>(result); }

// The low 8 bits as a flag byte, unchanged: a 2 stays 2.
constexpr jboolean low8(int32_t result) noexcept {
  return static_cast<jboolean>(static_cast<uint8_t>(result));
}

// The low 16 bits, zero-extended: 0..65535.
constexpr jint low16(int32_t result) noexcept {
  return static_cast<jint>(static_cast<uint16_t>(result));
}

// The low 16 bits, bit 15 as the sign: 65535 reads as -1.
constexpr jshort signed16(int32_t result) noexcept {
  return static_cast<jshort>(static_cast<uint16_t>(result));
}

// The low 8 bits, zero-extended into a short: 0..255.
constexpr jshort byte8(int32_t result) noexcept {
  return static_cast<jshort>(static_cast<uint8_t>(result));
}

// An unsigned 32-bit reading, zero-extended into a long: 0..4294967295, never negative.
constexpr jlong unsigned32(uint32_t result) noexcept { return static_cast<jlong>(result); }

// A result nothing uses: the native returns nothing.
constexpr void ignored(int32_t) noexcept {}

// --- Arguments: a Java flag into a procedure's parameter ---

// Any non-zero flag byte is 1, zero is 0.
constexpr int32_t onoff(jboolean flag) noexcept { return static_cast<uint8_t>(flag) != 0 ? 1 : 0; }

// The flag byte as it came, widened with zero bits.
constexpr uint16_t flagbyte(jboolean flag) noexcept {
  return static_cast<uint16_t>(static_cast<uint8_t>(flag));
}

}  // namespace convert
