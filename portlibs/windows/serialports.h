// The COM ports Windows lists (serialports.cpp), for choosing one by identity and for the
// probe's listing.
#pragma once

#include <windows.h>

#include "portlibs/front/selector.h"

namespace windowsbackend {

// The COM ports present, each under its COMn, sorted.
void listserial(front::SerialDevices* list) noexcept;

// A USB device's VID, PID (from its instance ID `id`) and serial number (from `owner`'s, the
// composite device's where `id` is one of its interfaces; null: `id`'s) into *d; false for
// an ID that is not a USB one.
bool usbidentity(const char* id, const char* owner, front::SerialDevice* d) noexcept;
// Windows' location information ("Port_#0002.Hub_#0001") as the HUB-PORT of usb@ ("1-2").
void locationof(const char* info, char* out, size_t size) noexcept;

}  // namespace windowsbackend
