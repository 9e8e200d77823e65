// The virtual backend: its families' tables, the C++ library's clock and sleeps (whose
// lateness the front spins away), and no real-time priority to switch. Its devices never fail
// for a reason of the system's, so it has no error texts.
#include "portlibs/virtual/backend.h"

namespace virtualbackend {
namespace {

constexpr front::TimingHooks kTiming = front::complete(front::TimingHooks{nullptr, nullptr, 1000000, nullptr});
constexpr front::SystemHooks kSystem = front::complete(front::SystemHooks{});

}  // namespace
}  // namespace virtualbackend

namespace front {
extern const Backend kBackend = {"virtual", &virtualbackend::kSerial, nullptr, &virtualbackend::kJoystick,
                                 &virtualbackend::kIoPorts, &virtualbackend::kTiming, &virtualbackend::kSound,
                                 &virtualbackend::kSystem};
}  // namespace front
