// The settings a loading program hands over (contract/procedures.h).
#include "portlibs/front/front.h"
#include "portlibs/front/settings.h"

extern "C" QUORLEN_PORT_EXPORT int32_t PORTCALL QUORLENSETTINGS(const char* settings) {
  return front::handover(settings) ? 1 : 0;
}
