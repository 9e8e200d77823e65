// The COM ports Windows lists (serialports.cpp), for choosing one by identity and for the
// probe's listing.
#pragma once

#include <windows.h>

#include "portlibs/front/selector.h"

namespace windowsbackend {

// The COM ports present, each under its COMn, sorted.
void listserial(front::SerialDevices* list) noexcept;

}  // namespace windowsbackend
