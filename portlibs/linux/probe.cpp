// quorlen-probe: lists what the Linux hardware port library reaches on this machine, with
// the same configuration (QUORLEN_COMn, QUORLEN_JOYSTICK, QUORLEN_SOUND, QUORLEN_IOPORTS):
// serial devices and whether each opens, joysticks, ALSA devices, port access, real-time
// permission. It changes nothing: devices are opened without settings and closed again.
// QUORLEN_PROBE_DEV and QUORLEN_PROBE_SYS look for devices in other folders than /dev and
// /sys (for tests). The system console is never opened. `quorlen-probe ports [--json]`
// lists the serial devices alone, with what identifies each and the mapping that names it.
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/input.h>
#include <linux/joystick.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include "portlibs/front/description.h"
#include "portlibs/front/portlisting.h"
#include "portlibs/peer/serve.h"
#include "portlibs/remote/server.h"
#include "portlibs/linux/backend.h"
#include "portlibs/net/netline.h"

// The probe's clock and time-out for the network lines' code, which the port library takes
// from its front.
namespace front {
// Seconds are widened to Nanoseconds before the multiplication, so the product is not worked out
// in a narrower time_t: 3 s and 500 ns give 3000000500. The monotonic clock does not jump when the
// wall clock is set, so differences between two calls can serve as waiting times.
Nanoseconds now() noexcept {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return Nanoseconds{t.tv_sec} * 1000000000 + t.tv_nsec;
}
int32_t serialtimeout() noexcept { return 1000; }
}  // namespace front

namespace {

// One buffer serves every call of why(), and the pointer returned may lie in it. Print a message
// before asking for the next one, and do not use why() twice in one printf.
char text[256];
const char* why(int error) { return linuxbackend::errortext(error, text, sizeof text); }

// A variable that is set but empty counts as unset, so the result is a non-empty folder name.
const char* devfolder() {
  const char* dev = std::getenv("QUORLEN_PROBE_DEV");
  return dev != nullptr && dev[0] != '\0' ? dev : "/dev";
}

// Whether a serial device opens as the library opens it (without changing its settings).
void tryserial(const char* path) {
  // This test has to come before open(), because opening the console is the very thing to avoid.
  if (linuxbackend::isconsole(path)) {
    std::printf("the system console: not opened\n");
    return;
  }
  // O_NOCTTY keeps the line from becoming this process's controlling terminal, and O_NONBLOCK
  // keeps open() from waiting for a carrier on a modem line.
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is copied at once, because the calls that build and print the message may change it.
    const int e = errno;
    std::printf("does not open: %s%s\n", why(e),
                e == EACCES ? " (add the user to the group dialout)" : "");
    return;
  }
  termios t;
  // Reading the settings doubles as the test for a terminal device: something like /dev/null opens
  // but fails here.
  if (tcgetattr(fd, &t) != 0) {
    std::printf("opens, but is not a serial line: %s\n", why(errno));
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::printf("in use by another program\n");
  } else {
    std::printf("opens\n");
  }
  close(fd);
}

bool startswith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

const char* sysfolder() {
  const char* sys = std::getenv("QUORLEN_PROBE_SYS");
  return sys != nullptr && sys[0] != '\0' ? sys : "/sys";
}

// Symbolic links are resolved on both sides, so a link under /dev/serial/by-id equals the
// /dev/ttyUSB0 it points to. A path that does not exist matches nothing, not even itself.
bool samefile(const char* a, const char* b) {
  char x[PATH_MAX];
  char y[PATH_MAX];
  return realpath(a, x) != nullptr && realpath(b, y) != nullptr && std::strcmp(x, y) == 0;
}

// The n of the first COMn that reaches `path` now (QUORLEN_COMn resolved, else
// /dev/ttyS<n-1>), or 0.
int comnumber(const char* path) {
  // Counting up makes the lowest number win: if COM2 and COM5 both lead to the device, the answer
  // is 2.
  for (int n = 1; n <= front::kHighestCom; ++n) {
    const char* setting = nullptr;
    char why[512];
    const char* device = linuxbackend::resolvecom(n, &setting, why, sizeof why, sysfolder(), devfolder());
    if (device != nullptr && samefile(device, path)) return n;
  }
  return 0;
}

// The COMn a mapping by identity would best take: the one that reaches the device now, else
// the first that neither a setting nor an existing /dev/ttyS<n-1> takes.
int freecom(int now) {
  // A device that already has a number keeps it, so the suggestion does not move it.
  if (now > 0) return now;
  for (int n = 1; n <= front::kHighestCom; ++n) {
    const char* setting = nullptr;
    char why[512];
    const char* device = linuxbackend::resolvecom(n, &setting, why, sizeof why, sysfolder(), devfolder());
    struct stat st;
    // With QUORLEN_COM1 set, /dev/ttyS1 present and /dev/ttyS2 missing, COM1 fails the first test,
    // COM2 the last, and 3 is returned. The caller gets 0 when no number is left.
    if (setting == nullptr && device != nullptr && stat(device, &st) != 0) return n;
  }
  return 0;
}

// Text for a terminal: control characters as '?'.
void shown(const char* text) {
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 names, pass unchanged.
  // As signed characters they would be negative, fall below 0x20 and come out as '?'.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    std::putchar(*c < 0x20 || *c == 0x7f ? '?' : *c);
  }
}

// quorlen ports: one row per serial device with what identifies it, then the network
// mappings; or, with --json, the same as one array for tools.
int serialports(bool asjson) {
  // malloc leaves the list unset, so its count and devices may be read only after listserial() has
  // filled it.
  auto* list = static_cast<front::SerialDevices*>(std::malloc(sizeof(front::SerialDevices)));
  if (list == nullptr) return 1;
  linuxbackend::listserial(list, sysfolder(), devfolder());
  front::PortRow rows[front::kMostSerialDevices];
  for (int i = 0; i < list->count; ++i) {
    rows[i].com = comnumber(list->device[i].path);
    // The console gets no suggested number, because the library refuses to open it even when a
    // COMn names it.
    if (!linuxbackend::isconsole(list->device[i].path)) rows[i].suggested = freecom(rows[i].com);
  }
  // The network mappings, which no system list has.
  static char urls[front::kHighestCom][front::kLongestDescription + 1];
  // Each entry points into urls, so the text must stay in place until printports() has run.
  // Copying it there also frees the entry from depending on how long resolvecom()'s pointer stays
  // valid. Entries are packed by count, not by n: COM2 and COM5 alone fill entries 0 and 1, and n
  // is stored beside the text.
  front::NetworkMapping networks[front::kHighestCom];
  int count = 0;
  for (int n = 1; n <= front::kHighestCom; ++n) {
    const char* setting = nullptr;
    char why[512];
    const char* device = linuxbackend::resolvecom(n, &setting, why, sizeof why, sysfolder(), devfolder());
    if (device == nullptr || !front::isnetworkline(device)) continue;
    std::snprintf(urls[count], sizeof urls[count], "%s", device);
    networks[count] = {urls[count], n};
    ++count;
  }
  char none[600];
  std::snprintf(none, sizeof none, "no serial devices (%s/class/tty lists none with a device behind it)", sysfolder());
  front::printports(*list, rows, networks, count, asjson, none);
  // The list is released only here, since printports() still reads the devices from it.
  std::free(list);
  return 0;
}

// Root that is refused what root may do: a container without that capability.
const char* asroot(const char* capability) {
  // Static, so that the pointer outlives the call; the next call overwrites the text.
  static char hint[128];
  std::snprintf(hint, sizeof hint, "this process is root without %s, as in a container that "
                "does not grant it", capability);
  return hint;
}

// Works in two passes: first the devices the system lists, each with the COMn that reaches it,
// then the COMn that have a setting or a complaint. A listed device that a setting names therefore
// appears twice, and is tried twice.
void serial() {
  std::printf("Serial lines (the system's serial devices; quorlen ports says what identifies each):\n");
  auto* list = static_cast<front::SerialDevices*>(std::malloc(sizeof(front::SerialDevices)));
  if (list == nullptr) return;
  linuxbackend::listserial(list, sysfolder(), devfolder());
  for (int i = 0; i < list->count; ++i) {
    const front::SerialDevice& d = list->device[i];
    char who[512];
    front::summary(d, who, sizeof who);
    std::printf("  %s (", d.path);
    // The description goes through shown() rather than %s, so that control characters in a
    // device's own texts do not reach the terminal.
    shown(who);
    std::printf(")");
    if (const int n = comnumber(d.path)) {
      std::printf(" is COM%d: ", n);
    } else {
      std::printf(" is no COMn (OPENCOM takes its path, or QUORLEN_COMn names it): ");
    }
    // tryserial() finishes the line begun above; each of its paths prints one result and the
    // newline.
    tryserial(d.path);
  }
  if (list->count == 0) std::printf("  none\n");
  std::free(list);
  for (int n = 1; n <= front::kHighestCom; ++n) {
    const char* setting = nullptr;
    char why[512];
    const char* path = linuxbackend::resolvecom(n, &setting, why, sizeof why, sysfolder(), devfolder());
    // A COMn with neither a setting nor a message is just the default /dev/ttyS<n-1>, which the
    // first pass covers if the system lists it.
    if (setting == nullptr && why[0] == '\0') continue;
    if (path == nullptr) {
      std::printf("  ");
      shown(why);
      std::printf("\n");
      continue;
    }
    std::printf("  COM%d is %s (QUORLEN_COM%d", n, path, n);
    // The setting is repeated only when it was resolved to something else. A setting that is
    // already the path /dev/ttyUSB0 prints as "(QUORLEN_COM3)" alone, while one that led there by
    // another name is shown after the "=".
    if (std::strcmp(path, setting) != 0) std::printf("=%s", setting);
    std::printf("): ");
    if (front::isnetworkline(path)) {
      // This buffer hides the shared one of the same name inside the block, so why() is not
      // disturbed.
      char text[256];
      net::probe(path, 2000, text, sizeof text);
      std::printf("%s\n", text);
    } else {
      tryserial(path);
    }
  }
}

void joystick(const char* path) {
  // Reading rights are enough for the queries. O_NONBLOCK matters when QUORLEN_JOYSTICK names a
  // FIFO: without it, open() would wait until some program opened the other end for writing.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    const char* hint = e == EACCES   ? " (add the user to the group input)"
                       : e == ENOENT ? " (is the joystick plugged in? /dev/input/js* come with "
                                       "the joydev module: modprobe joydev)"
                                     : "";
    std::printf("  %s: %s%s\n", path, why(e), hint);
    return;
  }
  // The buffer starts as zeros and the query below may fill all but its last byte, so the name
  // stays terminated even when it is cut.
  char name[128] = "";
  unsigned char axes = 0;
  unsigned char buttons = 0;
  // The name query returns a length on success, hence the test for negative values. The chain
  // stops at the first failure, so errno belongs to the query that failed.
  if (ioctl(fd, JSIOCGNAME(sizeof name - 1), name) < 0 || ioctl(fd, JSIOCGAXES, &axes) < 0 ||
      ioctl(fd, JSIOCGBUTTONS, &buttons) < 0) {
    std::printf("  %s: opens, but answers no joystick query: %s\n", path, why(errno));
  } else {
    std::printf("  %s: \"%s\", %u axes, %u buttons\n", path, name, axes, buttons);
  }
  close(fd);
}

// An event device: its name and identity, and whether it is a joystick.
void eventdevice(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    std::printf("  %s: %s%s\n", path, why(e), e == EACCES ? " (add the user to the group input, or give the "
                "seat's user access with a udev uaccess rule)" : "");
    return;
  }
  char name[128] = "";
  input_id id{};
  // One bit per code, rounded up to whole words. With 64-bit words, ABS_MAX of 63 needs 63 / 64 +
  // 1 = 1 word, and KEY_MAX of 767 needs 767 / 64 + 1 = 12.
  unsigned long abs[ABS_MAX / (sizeof(unsigned long) * 8) + 1] = {};
  unsigned long key[KEY_MAX / (sizeof(unsigned long) * 8) + 1] = {};
  if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0 || ioctl(fd, EVIOCGID, &id) < 0) {
    std::printf("  %s: opens, but answers no input device query: %s\n", path, why(errno));
    close(fd);
    return;
  }
  // The results of these two queries are not checked: where one fails, its array stays zero and
  // the count comes out as 0.
  ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs);
  ioctl(fd, EVIOCGBIT(EV_KEY, sizeof key), key);
  int axes = 0;
  int buttons = 0;
  for (int c = 0; c <= ABS_MAX; ++c) axes += (abs[c / (sizeof(unsigned long) * 8)] >> (c % (sizeof(unsigned long) * 8))) & 1;
  // Codes below BTN_MISC (256) are keyboard keys and are left out. With 64-bit words, code 288 is
  // bit 288 % 64 = 32 of word 288 / 64 = 4.
  for (int c = BTN_MISC; c <= KEY_MAX; ++c) buttons += (key[c / (sizeof(unsigned long) * 8)] >> (c % (sizeof(unsigned long) * 8))) & 1;
  std::printf("  %s: \"%s\" usb:%04x:%04x, %d absolute axes, %d buttons\n", path, name, id.vendor, id.product, axes,
              buttons);
  close(fd);
}

void joysticks() {
  bool refused = false;
  const char* setting = linuxbackend::joysticksetting(&refused);
  std::printf("Joystick (%s%s%s):\n", setting != nullptr ? "QUORLEN_JOYSTICK=" : "",
              setting != nullptr ? setting : refused ? "QUORLEN_JOYSTICK is too long: none"
                                                     : "the first event joystick, else the first js device",
              "");
  front::Reading reading;
  // One real reading is made so that the library picks its device the way it does in use; device()
  // is asked afterwards for the one it settled on. The values read are not printed.
  const front::Outcome o = linuxbackend::kJoystick.read(&reading);
  const char* used = linuxbackend::kJoystick.device();
  if (front::ok(o)) {
    std::printf("  the library reads %s\n", used);
  } else {
    // The parts of the message may each be empty, and the separators follow them. A device with an
    // empty step and code 13 prints "device: " and the error text; a step without a code prints
    // the step alone.
    const int e = static_cast<int>(o.code);
    std::printf("  the library reads none: %s%s%s%s%s\n", used[0] != '\0' ? used : "", used[0] != '\0' ? ": " : "",
                o.step != nullptr ? o.step : "", e != 0 && o.step != nullptr && o.step[0] != '\0' ? ": " : "",
                e != 0 ? why(e) : "");
  }
  char folder[512];
  std::snprintf(folder, sizeof folder, "%s/input", devfolder());
  // The folder is read once per prefix so that event devices are listed before js devices. If it
  // cannot be opened the first time, the second prefix is not tried.
  for (const char* prefix : {"event", "js"}) {
    DIR* d = opendir(folder);
    if (d == nullptr) break;
    char names[64][64];
    int n = 0;
    while (dirent64* e = readdir64(d)) {
      // Names are gathered first and the folder is closed before any device is opened. At most 64
      // per prefix are kept, in the order the folder gives them.
      if (startswith(e->d_name, prefix) && n < 64) std::snprintf(names[n++], sizeof names[0], "%.63s", e->d_name);
    }
    closedir(d);
    for (int i = 0; i < n; ++i) {
      char path[1024];
      std::snprintf(path, sizeof path, "%.900s/%.63s", folder, names[i]);
      // The first letter is enough to tell "event" from "js", the only two prefixes.
      if (prefix[0] == 'e') {
        eventdevice(path);
      } else {
        joystick(path);
      }
    }
  }
  // A path named that the listing above does not show: missing, or elsewhere (a FIFO).
  if (setting != nullptr && setting[0] == '/' &&
      (access(setting, F_OK) != 0 || std::strncmp(setting, folder, std::strlen(folder)) != 0)) {
    joystick(setting);
  }
}

void sound() {
  if (linuxbackend::sounddevice() == nullptr) {
    std::printf("Sound: none: QUORLEN_SOUND is too long\n");
    return;
  }
  std::printf("Sound (ALSA PCM \"%s\", QUORLEN_SOUND):\n", linuxbackend::sounddevice());
  for (snd_pcm_stream_t stream : {SND_PCM_STREAM_PLAYBACK, SND_PCM_STREAM_CAPTURE}) {
    snd_pcm_t* pcm = nullptr;
    // Playback and capture are tried apart, since a device may offer only one of them.
    // SND_PCM_NONBLOCK makes a busy device report an error at once instead of waiting for it to
    // come free.
    const int error = snd_pcm_open(&pcm, linuxbackend::sounddevice(), stream, SND_PCM_NONBLOCK);
    std::printf("  %s: %s", stream == SND_PCM_STREAM_PLAYBACK ? "playing" : "recording",
                error < 0 ? snd_strerror(error) : "opens");
    char control[64];
    // pcm is still null when the open failed, so pcmcard() is asked only after success and -1
    // stands for no card.
    const int card = error >= 0 ? linuxbackend::pcmcard(pcm) : -1;
    if (stream == SND_PCM_STREAM_PLAYBACK && linuxbackend::mutedplayback(card, control, sizeof control)) {
      // The suggested command takes the control's text up to its first space: a text starting
      // "Master " gives a precision of 6 and prints "Master".
      std::printf(", but muted on card %d (%s): unmute it with amixer -c %d sset %.*s 80%% unmute, "
                  "or alsamixer", card, control, card, static_cast<int>(std::strcspn(control, " ")),
                  control);
    }
    std::printf("\n");
    if (error >= 0) snd_pcm_close(pcm);
  }
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
    std::printf("  ALSA devices:\n");
    for (void** h = hints; *h != nullptr; ++h) {
      // ALSA allocates both strings for the caller, who must free them; freeing a null one does
      // nothing. IOID is null for a device that both plays and records, and then only the name is
      // printed.
      char* name = snd_device_name_get_hint(*h, "NAME");
      char* io = snd_device_name_get_hint(*h, "IOID");
      if (name != nullptr) std::printf("    %s%s%s\n", name, io ? " " : "", io ? io : "");
      std::free(name);
      std::free(io);
    }
    snd_device_name_free_hint(hints);
  }
}

// The base address the kernel found for parportN, from /proc/sys/dev/parport (or
// QUORLEN_PROBE_PARPORTS, for tests); 0 when it does not say.
unsigned long parportbase(const char* name) {
  const char* root = std::getenv("QUORLEN_PROBE_PARPORTS");
  char file[1024];
  std::snprintf(file, sizeof file, "%s/%s/base-addr",
                root != nullptr && root[0] != '\0' ? root : "/proc/sys/dev/parport", name);
  unsigned long base = 0;
  if (FILE* f = std::fopen(file, "re")) {
    // The kernel writes the address in decimal, and a second number may follow it. Only the first
    // is taken: "888 1912" gives 888, later printed as 0x378. Text that is not a number gives 0.
    if (std::fscanf(f, "%lu", &base) != 1) base = 0;
    std::fclose(f);
  }
  return base;
}

// Shows first what the library makes of its LPT numbers, then which parport and gpiochip devices
// exist in the device folder, whether or not a setting uses them.
void parallelports() {
  std::printf("Parallel ports (QUORLEN_LPT1..3):\n");
  for (int n = 1; n <= linuxbackend::kParallelPorts; ++n) {
    char text[512];
    linuxbackend::describeparport(n, text, sizeof text);
    std::printf("  %s\n", text);
  }
  DIR* d = opendir(devfolder());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const bool parport = startswith(e->d_name, "parport");
    if (!parport && !startswith(e->d_name, "gpiochip")) continue;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s", devfolder(), e->d_name);
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      std::printf("  %s: does not open: %s%s\n", path, why(error),
                  error == EACCES ? (parport ? " (add the user to the group lp)"
                                             : " (add the user to the chip's group)")
                                  : "");
      continue;
    }
    if (parport) {
      // Opening changes nothing; claiming would, so the probe does not.
      const unsigned long base = parportbase(e->d_name);
      // With base 888 and /dev/parport0 the hint reads QUORLEN_LPTn=/dev/parport0@0x378. Without a
      // known base no mapping is suggested.
      if (base != 0) {
        std::printf("  %s: opens; base 0x%lX (QUORLEN_LPTn=%s@0x%lX maps it)\n", path, base, path, base);
      } else {
        std::printf("  %s: opens\n", path);
      }
    } else {
      gpiochip_info chip{};
      if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &chip) != 0) {
        std::printf("  %s: opens, but is not a GPIO chip: %s\n", path, why(errno));
      } else {
        std::printf("  %s: \"%s\", %u lines:", path, chip.label, chip.lines);
        // At most 64 lines are described, though the number printed before them is the chip's full
        // count.
        for (unsigned k = 0; k < chip.lines && k < 64; ++k) {
          // The structure must be zeroed before each query, because the kernel refuses a request
          // whose padding is not zero. Asking for information does not request the line, so a
          // program using it keeps it.
          gpio_v2_line_info info{};
          info.offset = k;
          if (ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) continue;
          std::printf(" %u%s%s", k, info.name[0] ? " " : "", info.name);
          if (info.flags & GPIO_V2_LINE_FLAG_USED) {
            std::printf(" (used%s%s)", info.consumer[0] ? " by " : "", info.consumer);
          }
          std::printf(k + 1 < chip.lines ? "," : "");
        }
        std::printf("\n");
      }
    }
    close(fd);
  }
  closedir(d);
}

// The ways to reach a port are tried in a fixed order: a port space file, direct access, then
// /dev/port. The first that applies is reported and ends the function, so a file that is named but
// missing is reported as such and the others are not tried.
void ports() {
  parallelports();
  std::printf("Other I/O ports: ");
  bool refused = false;
  const char* file = linuxbackend::ioportsfile(&refused);
  if (refused) {
    std::printf("none: QUORLEN_IOPORTS is too long; INPORT reads 255\n");
    return;
  }
  if (file != nullptr) {
    struct stat st;
    // access() is called before stat() so that it cannot overwrite the errno that the message
    // below reports.
    const bool writable = access(file, W_OK) == 0;
    if (stat(file, &st) != 0) {
      std::printf("QUORLEN_IOPORTS %s: %s; INPORT reads 255\n", file, why(errno));
    } else {
      std::printf("the file %s (QUORLEN_IOPORTS), %lld bytes%s\n", file,
                  static_cast<long long>(st.st_size), writable ? "" : ", read-only");
    }
    return;
  }
  // Stands as the reason on processors without iopl; on x86 the error of the failed call replaces
  // it.
  int directerror = ENOSYS;
#if defined(__x86_64__) || defined(__i386__)
  // Permission is found out by taking it, so the level goes back to 0 straight away and the probe
  // does not keep port access.
  if (iopl(3) == 0) {
    iopl(0);
    std::printf("direct access (iopl)\n");
    return;
  }
  directerror = errno;
#endif
  if (access("/dev/port", R_OK | W_OK) == 0) {
    std::printf("/dev/port\n");
    return;
  }
  // Holds the error of access() on /dev/port, saved before describeportio() can change errno.
  const int e = errno;
  char cause[160];
  linuxbackend::describeportio(directerror, cause, sizeof cause);
  std::printf("no access: %s; /dev/port: %s; what still works: the parallel ports through ppdev "
              "or GPIO lines (QUORLEN_LPT1..3), a port space file (QUORLEN_IOPORTS); INPORT reads "
              "255\n", cause, why(e));
}

void realtime() {
  std::printf("Real-time (REALTIME): ");
  int policy = 0;
  sched_param was{};
  // The present policy and priority are read first, because a successful attempt below changes
  // this very thread and they are needed to put it back.
  pthread_getschedparam(pthread_self(), &policy, &was);
  sched_param fifo{};
  fifo.sched_priority = 1;
  // The lowest real-time priority is enough to learn whether SCHED_FIFO is allowed. The pthread
  // calls return the error number itself instead of setting errno, so why() gets the result
  // directly.
  const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
  if (error == 0) {
    pthread_setschedparam(pthread_self(), policy, &was);
    std::printf("SCHED_FIFO permitted\n");
  } else {
    std::printf("SCHED_FIFO refused: %s (%s)\n", why(error),
                geteuid() == 0 ? asroot("CAP_SYS_NICE") : "needs CAP_SYS_NICE or an rtprio limit");
  }
}

// ALSA's own complaints go to standard error of the probe, not into its list.
void quietalsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: quorlen-probe [ports [--json] | peer (SCRIPT | --replay LOG) (--pty LINK | --rfc2217 [HOST:]PORT) [--once]\n"
                "                     | serve [--listen HOST:PORT] [--port LIBRARY] [--allow LIST] [--token-file FILE]]\n"
                "Lists what the Linux hardware port library reaches; ports lists the serial devices with what "
                "identifies each; peer serves a scripted fake device or replays a spy log (docs/peer.md); serve "
                "lends this machine's port library to another's (docs/serve.md).\n");
    return 0;
  }
  // The program name and the subcommand are dropped, so serve() sees just the arguments after
  // "peer".
  if (argc > 1 && std::strcmp(argv[1], "peer") == 0) return peer::serve(argc - 2, argv + 2);
  if (argc > 1 && std::strcmp(argv[1], "serve") == 0) {
    // The hardware port library beside this program, unless --port names another.
    static char beside[4096 + 16];
    const ssize_t n = readlink("/proc/self/exe", beside, 4096);
    // When the program's own path cannot be read, the bare library name is handed over instead of
    // a full path.
    if (n <= 0) return remote::serve(argc - 2, argv + 2, "libport.so");
    // readlink() does not terminate its result. It writes at most 4096 bytes, so this index stays
    // inside the 4112-byte buffer.
    beside[n] = '\0';
    char* slash = std::strrchr(beside, '/');
    // Replaces the program's name after the last slash: /opt/q/quorlen-probe becomes
    // /opt/q/libport.so. The 16 extra bytes leave room for the name even when the path fills all
    // 4096.
    std::snprintf(slash != nullptr ? slash + 1 : beside, 16, "libport.so");
    return remote::serve(argc - 2, argv + 2, beside);
  }
  if (argc > 1 && std::strcmp(argv[1], "ports") == 0) {
    const bool asjson = argc > 2 && std::strcmp(argv[2], "--json") == 0;
    // "ports" alone and "ports --json" pass; "ports x" or anything after --json prints the usage
    // and ends with status 2.
    if (argc > 3 || (argc == 3 && !asjson)) {
      std::fprintf(stderr, "usage: quorlen-probe ports [--json]\n");
      return 2;
    }
    return serialports(asjson);
  }
  if (argc > 1) {
    std::fprintf(stderr, "quorlen-probe: unknown argument %s (quorlen-probe --help)\n", argv[1]);
    return 2;
  }
  // Must come before sound(), whose failed opens would otherwise make ALSA print messages of its
  // own. The handler has an empty body, so those messages are dropped.
  snd_lib_error_set_handler(quietalsa);
  std::printf("quorlen-probe: what the Linux hardware port library reaches\n");
  serial();
  joysticks();
  sound();
  ports();
  realtime();
  // The full report ends with status 0 whatever it found; a refused device shows only in the text.
  return 0;
}
