// The Linux backend's table, and the words of the system: error texts (ALSA's own for its
// negative codes, with the message ALSA gave) and the usual fix for each failure.
#include <alsa/asoundlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "portlibs/linux/backend.h"
#include "portlibs/net/netline.h"

namespace linuxbackend {
namespace {

// The sign of `code` picks the vocabulary: -2 is looked up by snd_strerror, 2 by errortext as a
// plain errno. A caller must therefore pass ALSA's codes on unnegated, and hintof compares them
// the same way.
void textof(long code, char* text, size_t size) {
  if (code < 0) {
    // An ALSA error, with ALSA's own message about it on this thread.
    const char* message = alsalastmessage();
    // The brackets are printed only around a message that is there, so an empty one leaves
    // snd_strerror's words alone.
    std::snprintf(text, size, "%s%s%s%s", snd_strerror(static_cast<int>(code)),
                  message[0] != '\0' ? " (" : "", message, message[0] != '\0' ? ")" : "");
    return;
  }
  char buffer[128];
  // Copied out before `buffer` goes out of scope, and from errortext's answer rather than from
  // `buffer`.
  std::snprintf(text, size, "%s", errortext(static_cast<int>(code), buffer, sizeof buffer));
}

// Who holds the device at `path` under an flock: this process, another one (its pid), or
// nobody known (0). Read from /proc/locks, whose lines name the holder's pid and the locked
// file as major:minor:inode of the file system the node lives on.
pid_t holder(const char* path) {
  struct stat node;
  // stat follows symbolic links, so a link to the node is matched by the inode of the node itself.
  if (stat(path, &node) != 0) return 0;
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  pid_t found = 0;
  char line[256];
  // `found` at 0 keeps the search going, so the first line that matches ends it.
  while (found == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16] = "";
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    // Device numbers are read as hexadecimal and the inode as decimal: "1: FLOCK ADVISORY WRITE
    // 4321 00:05:312 0 EOF" gives pid 4321, major 0, minor 5, inode 312. The starred fields are
    // skipped and not counted, hence 5. The comparison is with st_dev, the file system holding the
    // node, not st_rdev, the device the node stands for.
    if (std::sscanf(line, "%*[^:]: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor,
                    &inode) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && makedev(major, minor) == node.st_dev &&
        inode == node.st_ino) {
      found = static_cast<pid_t>(pid);
    }
  }
  std::fclose(locks);
  return found;
}

// The group that may open the device, as its owner group names it.
void grouphint(const char* path, char* text, size_t size) {
  struct stat st;
  group g{};
  group* found = nullptr;
  char names[1024];
  if (stat(path, &st) != 0 || st.st_gid == 0) {
    // Group 0 is never suggested: joining root's group is no advice to give a user.
    std::snprintf(text, size, "the device is root's alone");
  } else if (getgrgid_r(st.st_gid, &g, names, sizeof names, &found) == 0 && found != nullptr) {
    // getgrgid_r answers 0 with `found` null when the group has no entry, so both are tested.
    // gr_name points into `names`, so it is printed before this returns. An entry too long for
    // `names` ends in the branch below, with the number.
    std::snprintf(text, size, "add the user to the group %s (the device's group)", found->gr_name);
  } else {
    std::snprintf(text, size, "add the user to the device's group (%u)", static_cast<unsigned>(st.st_gid));
  }
}

void serialhint(const char* path, long code, char* text, size_t size) {
  switch (code) {
    case EACCES:
    case EPERM:
      grouphint(path, text, size);
      return;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      std::snprintf(text, size, "is the adapter plugged in? (QUORLEN_COMn names the device of COMn)");
      return;
    case EBUSY:
    case EWOULDBLOCK: {
      const pid_t pid = holder(path);
      // An flock belongs to the open file, not to the process, so a second open in this same
      // program is refused too.
      if (pid == getpid()) {
        std::snprintf(text, size, "held by this program (another thread, or a library of its own)");
      } else if (pid > 0) {
        char comm[64] = "";
        char file[48];
        std::snprintf(file, sizeof file, "/proc/%ld/comm", static_cast<long>(pid));
        if (FILE* f = std::fopen(file, "re")) {
          // After a read error the buffer's contents are indeterminate, so it is emptied; the text
          // then gives the pid without a name.
          if (std::fgets(comm, sizeof comm, f) == nullptr) comm[0] = '\0';
          std::fclose(f);
          comm[std::strcspn(comm, "\n")] = '\0';
        }
        std::snprintf(text, size, "held by another program (pid %ld%s%s)", static_cast<long>(pid),
                      comm[0] != '\0' ? ", " : "", comm);
      } else {
        // Reached when holder found no flock, as when the device is busy for another reason or
        // /proc/locks cannot be read.
        std::snprintf(text, size, "held by another program");
      }
      return;
    }
    default:
      return;
  }
}

void hintof(front::Family family, const char* device, const Outcome& o, char* text, size_t size) {
  using front::Family;
  using front::Step;
  // Cleared first, since many paths below, serialhint's default among them, write nothing: an
  // empty text means no hint is known.
  text[0] = '\0';
  // A parallel port's device (parport.cpp names its steps), then the port space.
  const bool parport = o.which == Step::opening || o.which == Step::claiming ||
                       o.which == Step::requestinglines || o.which == Step::readingchip;
  switch (family) {
    case Family::serial:
      if (net::named(device)) {
        net::hint(o, text, size);
      } else {
        serialhint(device, o.code, text, size);
      }
      return;
    case Family::joystick:
      if (o.code == EACCES) std::snprintf(text, size, "add the user to the group input");
      return;
    case Family::sound:
      // Negative here because ALSA answers negated errno values, unlike the other families' codes.
      if (o.code == -ENOENT) std::snprintf(text, size, "no such device; QUORLEN_SOUND names the PCM");
      if (o.code == -EACCES) std::snprintf(text, size, "add the user to the group audio");
      return;
    case Family::ioports:
      if (parport && (o.code == EACCES || o.code == EPERM)) {
        grouphint(device, text, size);
      } else if (parport && (o.code == ENOENT || o.code == ENODEV || o.code == ENXIO)) {
        std::snprintf(text, size, "no such device (QUORLEN_LPT1..3 name the parallel ports' devices)");
      } else if (parport && o.code == EBUSY) {
        // The step tells the two kinds of port apart: claiming belongs to ppdev, the other parport
        // steps to GPIO lines. The same errno so gets different words, here and for ENOTTY below.
        std::snprintf(text, size, "%s", o.which == Step::claiming
                                            ? "another program or driver has the port (the lp "
                                              "printer driver, a print spooler)"
                                            : "another program or driver uses a line");
      } else if (parport && o.code == ENOTTY) {
        std::snprintf(text, size, "%s", o.which == Step::claiming ? "not a parallel port (ppdev)" : "not a GPIO chip");
      } else if (o.which == Step::portaccess) {
        // /dev/port is offered only after a permission error, where being root could change the
        // result.
        std::snprintf(text, size, "what still works: the parallel ports through ppdev or GPIO lines "
                      "(QUORLEN_LPT1..3), a port space file (QUORLEN_IOPORTS)%s",
                      o.code == EACCES || o.code == EPERM ? ", /dev/port as root" : "");
      }
      return;
    case Family::timing:
      std::snprintf(text, size, "needs CAP_SYS_NICE, or an rtprio limit in /etc/security/limits.conf");
      return;
  }
}

constexpr front::SystemHooks kSystem = front::complete(front::SystemHooks{textof, hintof, nullptr});

}  // namespace
}  // namespace linuxbackend

namespace front {
// The entries are positional and must keep the order of Backend's members. They are all constant
// addresses, so the table is filled before any dynamic initialization runs; timing.cpp relies on
// that, as its start times call now() through kBackend while the library loads.
extern const Backend kBackend = {"linux", &linuxbackend::kSerial, &net::kNetworkSerial, &linuxbackend::kJoystick,
                                 &linuxbackend::kIoPorts, &linuxbackend::kTiming, &linuxbackend::kSound,
                                 &linuxbackend::kSystem};
}  // namespace front
