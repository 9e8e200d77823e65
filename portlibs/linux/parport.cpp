// Parallel ports for an ordinary user: LPT1..LPT3, each a block of three registers at its
// base (data, status, control), reached through a ppdev device (/dev/parportN, group lp) or
// through GPIO lines of a chip (/dev/gpiochipN, the v2 uAPI), as QUORLEN_LPTn says:
//   DEVICE[@BASE]                          ppdev; BASE 0x378, 0x278, 0x3BC by default
//   CHIP:D0,...,D7/S3,...,S7/C0,...,C3[@BASE]
//                                          GPIO lines by offset or by name: the data lines
//                                          (outputs), status bits 3..7 (inputs), control
//                                          bits 0..3 (outputs); a group may be short or empty
//   none                                   no block
// Unset, LPTn is /dev/parport<n-1> at its PC base when that device is there. A block opens
// at its first access and stays open until the library is unloaded; what fails gives one
// reason and reads as an empty bus (255), its writes dropped. On GPIO lines the registers
// keep the PC connector's inversions (status bit 7, control bits 0, 1 and 3), and a bit
// without a line reads as an idle PC port's: the data and control latches give back what
// was written, the status bits read 1 (pulled up) and BUSY (bit 7) 0.
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "portlibs/front/front.h"
#include "portlibs/front/number.h"
#include "portlibs/front/reasons.h"
#include "portlibs/linux/backend.h"

namespace linuxbackend {
namespace {

constexpr uint8_t kIdleStatus = 0x7F;
constexpr uint8_t kFirstControl = 0x0C;  // as a PC's firmware leaves it: INIT high, SELECT on
constexpr uint8_t kControlInverted = 0x0B;  // STROBE, AUTOFEED, SELECT IN
constexpr Nanoseconds kRetry = 250000000;   // a vanished device is looked for again this often
constexpr const char* kConsequence = front::kPortsReadEmptyThere;

struct Block : LptMap {
  std::mutex lock;                          // the fd, the request and the latches
  int fd = -1;                              // the parport, or the chip
  int request = -1;                         // the GPIO lines' request
  bool claimed = false;
  Nanoseconds lasttry = 0;
  bool tried = false;
  uint8_t data = 0;                         // the latches, as last written
  uint8_t control = kFirstControl;
};

Block blocks[kParallelPorts + 1];

void tellfailed(Block* b, front::Step which, const char* step, int error) {
  front::tellfailure(front::Family::ioports, b->name, front::failed(which, step, error), b->device, kConsequence);
}

// --- ppdev ---

bool openparport(Block* b) {
  b->fd = open(b->device, O_RDWR | O_CLOEXEC);
  if (b->fd < 0) {
    tellfailed(b, front::Step::opening, "opening", errno);
    return false;
  }
  // Exclusive, so that a port another driver or program has is refused at once: a shared
  // PPCLAIM would wait for it without end.
  if (ioctl(b->fd, PPEXCL) != 0 || ioctl(b->fd, PPCLAIM) != 0) {
    tellfailed(b, front::Step::claiming, "claiming", errno);
    close(b->fd);
    b->fd = -1;
    return false;
  }
  b->claimed = true;
  return true;
}

// --- GPIO lines ---

// The offset of a line given by offset or by name; -1, with the reason, when none.
int lineoffset(Block* b, const char* item, unsigned lines) {
  unsigned long offset = 0;
  if (front::parsenumber(item, lines - 1, &offset)) return static_cast<int>(offset);
  for (unsigned k = 0; k < lines; ++k) {
    gpio_v2_line_info info{};
    info.offset = k;
    if (ioctl(b->fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0 && std::strcmp(info.name, item) == 0) {
      return static_cast<int>(k);
    }
  }
  front::tell({"ioports", b->device, "line", 0}, "%s: no line %s on the chip (quorlen probe lists "
              "its lines)%s", b->name, item, kConsequence);
  return -1;
}

// Says which of the block's lines another consumer holds.
void tellbusy(Block* b, const uint32_t* offsets, int count) {
  for (int k = 0; k < count; ++k) {
    gpio_v2_line_info info{};
    info.offset = offsets[k];
    if (ioctl(b->fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0 && (info.flags & GPIO_V2_LINE_FLAG_USED)) {
      front::tell({"ioports", b->device, "busy", static_cast<long>(offsets[k])}, "%s: line %u%s%s%s "
                  "is used by %s%s%s", b->name, offsets[k], info.name[0] ? " (" : "", info.name,
                  info.name[0] ? ")" : "", info.consumer[0] ? info.consumer : "another consumer",
                  info.consumer[0] ? " (another program or driver)" : "", kConsequence);
      return;
    }
  }
  tellfailed(b, front::Step::requestinglines, "requesting the lines", EBUSY);
}

// The PC connector's level of control bit `bit` for the register value `c`.
bool controlpin(uint8_t c, int bit) { return (((c ^ kControlInverted) >> bit) & 1) != 0; }

bool opengpio(Block* b) {
  b->fd = open(b->device, O_RDWR | O_CLOEXEC);
  if (b->fd < 0) {
    tellfailed(b, front::Step::opening, "opening", errno);
    return false;
  }
  gpiochip_info chip{};
  if (ioctl(b->fd, GPIO_GET_CHIPINFO_IOCTL, &chip) != 0) {
    tellfailed(b, front::Step::readingchip, "reading the chip", errno);
    close(b->fd);
    b->fd = -1;
    return false;
  }
  gpio_v2_line_request r{};
  int k = 0;
  for (int g = 0; g < 3; ++g) {
    for (int i = 0; i < b->count[g]; ++i) {
      const int offset = chip.lines > 0 ? lineoffset(b, b->item[g][i], chip.lines) : -1;
      if (offset < 0) {
        close(b->fd);
        b->fd = -1;
        return false;
      }
      r.offsets[k++] = static_cast<uint32_t>(offset);
    }
  }
  if (k == 0) return true;  // no line: the latches and the idle status alone
  r.num_lines = static_cast<uint32_t>(k);
  std::snprintf(r.consumer, sizeof r.consumer, "quorlen");
  r.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  const uint64_t status = ((uint64_t{1} << b->count[kStatus]) - 1) << b->count[kData];
  const int firstcontrol = b->count[kData] + b->count[kStatus];
  // The outputs start as the latches hold them (a device that came back gets them again).
  uint64_t values = b->data & ((1u << b->count[kData]) - 1);
  for (int i = 0; i < b->count[kControl]; ++i) {
    if (controlpin(b->control, i)) values |= uint64_t{1} << (firstcontrol + i);
  }
  int attrs = 0;
  if (status != 0) {
    r.config.attrs[attrs].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    r.config.attrs[attrs].attr.flags = GPIO_V2_LINE_FLAG_INPUT;
    r.config.attrs[attrs++].mask = status;
  }
  r.config.attrs[attrs].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  r.config.attrs[attrs].attr.values = values;
  r.config.attrs[attrs++].mask = ((uint64_t{1} << k) - 1) & ~status;
  r.config.num_attrs = static_cast<uint32_t>(attrs);
  if (ioctl(b->fd, GPIO_V2_GET_LINE_IOCTL, &r) != 0) {
    const int e = errno;
    if (e == EBUSY) {
      tellbusy(b, r.offsets, k);
    } else {
      tellfailed(b, front::Step::requestinglines, "requesting the lines", e);
    }
    close(b->fd);
    b->fd = -1;
    return false;
  }
  b->request = r.fd;
  return true;
}

// The mask of group g's lines in the request, and its first index.
uint64_t maskof(const Block* b, LptGroup g, int* first) {
  *first = g == kData ? 0 : g == kStatus ? b->count[kData] : b->count[kData] + b->count[kStatus];
  return ((uint64_t{1} << b->count[g]) - 1) << *first;
}

// --- Every access ---

// Closes what is open; the lines and the claim are released.
void shut(Block* b) {
  if (b->request >= 0) close(b->request);
  if (b->fd >= 0) {
    if (b->claimed) ioctl(b->fd, PPRELEASE);
    close(b->fd);
  }
  b->request = -1;
  b->fd = -1;
  b->claimed = false;
}

// The block's device, opened at the first access and again, now and then, after it failed
// or vanished. The caller holds b->lock.
bool ready(Block* b) {
  if (b->refused && b->badbase[0] != '\0') {
    front::tell({"config", b->name, "lpt base"}, "QUORLEN_LPT%d: the base \"%s\" after '@' is not a "
                "number (decimal, or hexadecimal after 0x, at most 0xFFFD): LPT%d at 0x%X reads 255",
                b->n, b->badbase, b->n, b->base);
    return false;
  }
  if (b->refused) {
    if (b->setting[0] != '\0') {
      front::tell({"config", b->name, "lpt"}, "QUORLEN_LPT%d: \"%s\" is not DEVICE[@BASE] or "
                  "CHIP:D0,...,D7/S3,...,S7/C0,...,C3[@BASE] (at most 8, 5 and 4 lines): LPT%d "
                  "at 0x%X reads 255", b->n, b->setting, b->n, b->base);
    }
    return false;
  }
  if (b->fd >= 0) return true;
  if (b->leadingzero) {
    front::tell({"config", b->name, "decimal base"}, "QUORLEN_LPT%d: the base @%s is decimal: LPT%d "
                "is at 0x%X (hexadecimal is written with 0x)", b->n, b->basetext, b->n, b->base);
  }
  const Nanoseconds t = front::now();
  if (b->tried && t - b->lasttry < kRetry) return false;
  b->tried = true;
  b->lasttry = t;
  return b->gpio ? opengpio(b) : openparport(b);
}

// A failed access: a device that is gone is closed, to be looked for again; any other
// failure is said.
void failedaccess(Block* b, const char* step, int error) {
  if (error == ENODEV || error == ENXIO || error == EIO || error == ENOENT) {
    front::tell({"ioports", b->device, "gone", error}, "%s: the device is gone (unplugged?); it is "
                "looked for again at the next access%s", b->name, kConsequence);
    shut(b);
    b->lasttry = front::now();
    return;
  }
  tellfailed(b, front::Step::unnamed, step, error);
}

bool getlines(Block* b, LptGroup g, uint8_t* bits) {
  int first = 0;
  gpio_v2_line_values v{};
  v.mask = maskof(b, g, &first);
  if (v.mask == 0) return true;
  if (ioctl(b->request, GPIO_V2_LINE_GET_VALUES_IOCTL, &v) != 0) {
    failedaccess(b, "reading the lines", errno);
    return false;
  }
  *bits = static_cast<uint8_t>((v.bits & v.mask) >> first);
  return true;
}

bool setlines(Block* b, LptGroup g, uint8_t bits) {
  int first = 0;
  gpio_v2_line_values v{};
  v.mask = maskof(b, g, &first);
  if (v.mask == 0) return true;
  v.bits = (uint64_t{bits} << first) & v.mask;
  if (ioctl(b->request, GPIO_V2_LINE_SET_VALUES_IOCTL, &v) != 0) {
    failedaccess(b, "driving the lines", errno);
    return false;
  }
  return true;
}

Outcome gpioin(Block* b, int reg, uint8_t* value) {
  uint8_t pins = 0;
  if (reg == 0) {
    const uint8_t mine = static_cast<uint8_t>((1u << b->count[kData]) - 1);
    if (!getlines(b, kData, &pins)) return front::failed("reading", EIO);
    *value = static_cast<uint8_t>((b->data & ~mine) | (pins & mine));
  } else if (reg == 1) {
    if (!getlines(b, kStatus, &pins)) return front::failed("reading", EIO);
    uint8_t s = kIdleStatus;
    for (int i = 0; i < b->count[kStatus]; ++i) {
      const int bit = 3 + i;
      const bool level = ((pins >> i) & 1) != 0;
      const bool set = bit == 7 ? !level : level;  // BUSY reads inverted
      s = static_cast<uint8_t>(set ? s | (1u << bit) : s & ~(1u << bit));
    }
    *value = s;
  } else {
    if (!getlines(b, kControl, &pins)) return front::failed("reading", EIO);
    uint8_t c = b->control;
    for (int i = 0; i < b->count[kControl]; ++i) {
      const bool set = ((((pins >> i) & 1) != 0) != (((kControlInverted >> i) & 1) != 0));
      c = static_cast<uint8_t>(set ? c | (1u << i) : c & ~(1u << i));
    }
    *value = c;
  }
  return front::succeeded();
}

Outcome gpioout(Block* b, int reg, uint8_t value) {
  if (reg == 0) {
    b->data = value;
    return setlines(b, kData, value) ? front::succeeded() : front::failed("writing", EIO);
  }
  if (reg == 2) {
    b->control = value;
    uint8_t pins = 0;
    for (int i = 0; i < b->count[kControl]; ++i) {
      if (controlpin(value, i)) pins = static_cast<uint8_t>(pins | (1u << i));
    }
    return setlines(b, kControl, pins) ? front::succeeded() : front::failed("writing", EIO);
  }
  return front::succeeded();  // the status register takes no write
}

Outcome parportin(Block* b, int reg, uint8_t* value) {
  static const unsigned long kRead[3] = {PPRDATA, PPRSTATUS, PPRCONTROL};
  unsigned char byte = 0;
  if (ioctl(b->fd, kRead[reg], &byte) != 0) {
    failedaccess(b, "reading", errno);
    return front::failed("reading", EIO);
  }
  // The direction bit is ours: the driver keeps it apart from the control lines.
  if (reg == 2) byte = static_cast<unsigned char>((byte & ~0x20u) | (b->control & 0x20u));
  *value = byte;
  return front::succeeded();
}

Outcome parportout(Block* b, int reg, uint8_t value) {
  if (reg == 1) return front::succeeded();
  unsigned char byte = value;
  if (reg == 0) {
    if (ioctl(b->fd, PPWDATA, &byte) != 0) {
      failedaccess(b, "writing", errno);
      return front::failed("writing", EIO);
    }
    return front::succeeded();
  }
  if (((value ^ b->control) & 0x20) != 0) {
    int reverse = (value & 0x20) != 0 ? 1 : 0;
    if (ioctl(b->fd, PPDATADIR, &reverse) != 0) {
      failedaccess(b, "setting the direction", errno);
      return front::failed("writing", EIO);
    }
  }
  if (ioctl(b->fd, PPWCONTROL, &byte) != 0) {
    failedaccess(b, "writing", errno);
    return front::failed("writing", EIO);
  }
  b->control = value;
  return front::succeeded();
}

Outcome blockin(const front::IoPortSpace& space, uint16_t address, uint8_t* value) {
  Block* b = static_cast<Block*>(space.state);
  std::lock_guard<std::mutex> hold(b->lock);
  if (!ready(b)) return front::absent(b->name);
  const int reg = address - b->base;
  return b->gpio ? gpioin(b, reg, value) : parportin(b, reg, value);
}

Outcome blockout(const front::IoPortSpace& space, uint16_t address, uint8_t value) {
  Block* b = static_cast<Block*>(space.state);
  std::lock_guard<std::mutex> hold(b->lock);
  if (!ready(b)) return front::absent(b->name);
  const int reg = address - b->base;
  return b->gpio ? gpioout(b, reg, value) : parportout(b, reg, value);
}

// At the library's end: every claim and line released.
struct Release {
  ~Release() {
    for (Block& b : blocks) {
      std::lock_guard<std::mutex> hold(b.lock);
      shut(&b);
    }
  }
} release;

// The space of a block's three registers at `base`.
front::IoPortSpace registers(uint16_t base, decltype(front::IoPortSpace::in) in,
                             decltype(front::IoPortSpace::out) out, const char* name, void* state) {
  front::IoPortSpace space;
  space.first = base;
  space.last = static_cast<uint16_t>(base + 2);
  space.in = in;
  space.out = out;
  space.name = name;
  space.state = state;
  return space;
}

// --- A PC's parallel port that is not there ---

struct Missing {
  int n = 0;
  uint16_t base = 0;
  char name[16] = "";
  char device[kLongestPath + 1] = "";
};

Missing missing[kParallelPorts + 1];

Outcome missingaccess(const front::IoPortSpace& space) {
  const Missing* m = static_cast<const Missing*>(space.state);
  front::tell({"ioports", m->name, "no parallel port"}, "LPT%d at 0x%X: no parallel port: %s is not "
              "there (QUORLEN_LPT%d names its device or GPIO lines)%s", m->n, m->base, m->device, m->n,
              kConsequence);
  return front::absent(m->name);
}

Outcome missingin(const front::IoPortSpace& space, uint16_t, uint8_t*) { return missingaccess(space); }
Outcome missingout(const front::IoPortSpace& space, uint16_t, uint8_t) { return missingaccess(space); }

}  // namespace

int absentparportspaces(front::IoPortSpace* spaces, int room) {
  static LptMap b;  // once, when the map is made
  int n = 0;
  for (int k = 1; k <= kParallelPorts && n < room; ++k) {
    bool configured = false;
    bool toolong = false;
    const char* device = lptsetting(k, &configured, &toolong);
    b = LptMap{};
    if (configured || device == nullptr || parselpt(k, &b)) continue;
    Missing* m = &missing[k];
    m->n = k;
    m->base = b.base;
    std::snprintf(m->name, sizeof m->name, "LPT%d", k);
    std::snprintf(m->device, sizeof m->device, "%s", device);
    spaces[n++] = registers(m->base, missingin, missingout, m->name, m);
  }
  return n;
}

int parportspaces(front::IoPortSpace* spaces, int room) {
  int n = 0;
  for (int k = 1; k <= kParallelPorts && n < room; ++k) {
    Block* b = &blocks[k];
    if (!parselpt(k, b)) continue;
    spaces[n++] = registers(b->base, blockin, blockout, b->name, b);
  }
  return n;
}

}  // namespace linuxbackend
