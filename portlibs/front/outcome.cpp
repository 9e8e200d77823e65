// The reason of a failed hook, worded once for every backend.
#include "portlibs/front/front.h"

namespace front {

void tellfailure(Family family, const char* name, const Outcome& o, const char* path,
                 const char* consequence) noexcept {
  char text[256] = "";
  if (o.code != 0) kBackend.system->errortext(o.code, text, sizeof text);
  char hint[256] = "";
  kBackend.system->hint(family, path != nullptr ? path : name, o, hint, sizeof hint);
  const char* step = o.step != nullptr ? o.step : "";
  // The cause is family, name, step and code, so a repeat of those four stays silent even if its
  // hint or consequence differs. Each ": " is printed only when the part after it has text.
  tell({familyname(family), name, step, o.code}, "%s%s%s%s%s%s%s%s", name, step[0] != '\0' ? ": " : "", step,
       text[0] != '\0' ? ": " : "", text, hint[0] != '\0' ? ": " : "", hint,
       consequence != nullptr ? consequence : "");
}

}  // namespace front
