// A planted port.dll, as someone who can write to the working folder or a PATH folder
// might leave it. It must never be the port library the frame binds.
#include <cstdint>

#include "contract/procedures.h"

extern "C" __declspec(dllexport) int32_t decoy_marker(void) { return 1; }
extern "C" __declspec(dllexport) int32_t PORTCALL JOYX(void) { return 0xDEC0; }
