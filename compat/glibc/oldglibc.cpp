// What the shipped Linux binaries would otherwise take from a glibc newer than the baseline,
// defined here over interfaces every glibc from 2.17 has. Each definition is hidden: it
// serves this binary's own references (ours and the static C++ runtime's) and is never seen
// by another library. Only C headers: the C++ ones would declare some of these names first.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define QUORLEN_HIDDEN extern "C" __attribute__((visibility("hidden")))
#define QUORLEN_HIDDEN_DATA __attribute__((visibility("hidden")))

// The oldest version of the architecture's port, which __libc_start_main has everywhere.
#if defined(__x86_64__)
#define QUORLEN_GLIBC_FIRST "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define QUORLEN_GLIBC_FIRST "GLIBC_2.17"
#elif defined(__arm__)
#define QUORLEN_GLIBC_FIRST "GLIBC_2.4"
#else
#error "no glibc baseline for this architecture"
#endif

// --- libstdc++'s own needs ---------------------------------------------------------------

// Nonzero would let libstdc++ skip atomic operations in a process of one thread; zero keeps
// them, right for every process (glibc 2.32 added the flag).
extern "C" {
QUORLEN_HIDDEN_DATA char __libc_single_threaded = 0;
}

namespace {

// Fills `buffer` from the kernel's random source: getrandom, or /dev/urandom on a kernel
// older than 3.17.
int randombytes(unsigned char* buffer, size_t length) {
  while (length > 0) {
    const long n = syscall(SYS_getrandom, buffer, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) break;
    if (n < 0) return -1;
    buffer += n;
    length -= static_cast<size_t>(n);
  }
  if (length == 0) return 0;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (length > 0) {
    const ssize_t n = read(fd, buffer, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      errno = EIO;
      return -1;
    }
    buffer += n;
    length -= static_cast<size_t>(n);
  }
  close(fd);
  return 0;
}

}  // namespace

// std::random_device's sources (glibc 2.25 and 2.36).
QUORLEN_HIDDEN int getentropy(void* buffer, size_t length) {
  if (length > 256) {
    errno = EIO;
    return -1;
  }
  return randombytes(static_cast<unsigned char*>(buffer), length);
}

QUORLEN_HIDDEN uint32_t arc4random(void) {
  uint32_t value;
  if (randombytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 0) abort();
  return value;
}

// std::condition_variable's waits on the steady clock (glibc 2.30). The condition variable
// measures on the wall clock, so the wait goes in slices, each aimed from the monotonic
// deadline: a step of the wall clock moves the wake by one slice at most.
QUORLEN_HIDDEN int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                          clockid_t clock, const struct timespec* deadline) {
  if (clock == CLOCK_REALTIME) return pthread_cond_timedwait(cond, mutex, deadline);
  if (clock != CLOCK_MONOTONIC) return EINVAL;
  const long long kSlice = 100000000;  // ns
  const long long end = deadline->tv_sec * 1000000000LL + deadline->tv_nsec;
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = end - (now.tv_sec * 1000000000LL + now.tv_nsec);
    if (left <= 0) return ETIMEDOUT;
    if (left > kSlice) left = kSlice;
    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    const long long at = wall.tv_nsec + left;
    wall.tv_sec += static_cast<time_t>(at / 1000000000);
    wall.tv_nsec = static_cast<long>(at % 1000000000);
    const int r = pthread_cond_timedwait(cond, mutex, &wall);
    if (r != ETIMEDOUT) return r;
  }
}

// The unwinder's lookup of the object that holds a code address (glibc 2.35), through
// dl_iterate_phdr as the unwinder itself did before.
#ifdef DLFO_STRUCT_HAS_EH_DBASE
namespace {

struct Search {
  uintptr_t pc;
  dl_find_object* found;
  bool hit;
};

int visit(dl_phdr_info* info, size_t, void* data) {
  Search* s = static_cast<Search*>(data);
  uintptr_t low = UINTPTR_MAX, high = 0;
  bool inside = false;
  void* frames = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& h = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + h.p_vaddr;
    if (h.p_type == PT_LOAD) {
      if (start < low) low = start;
      if (start + h.p_memsz > high) high = start + h.p_memsz;
      if (s->pc >= start && s->pc < start + h.p_memsz) inside = true;
    }
#if DLFO_STRUCT_HAS_EH_COUNT
    if (h.p_type == PT_ARM_EXIDX) {
      frames = reinterpret_cast<void*>(start);
      s->found->dlfo_eh_count = static_cast<int>(h.p_memsz / 8);
    }
#else
    if (h.p_type == PT_GNU_EH_FRAME) frames = reinterpret_cast<void*>(start);
#endif
  }
  if (!inside) return 0;
  s->found->dlfo_flags = 0;
  s->found->dlfo_map_start = reinterpret_cast<void*>(low);
  s->found->dlfo_map_end = reinterpret_cast<void*>(high);
  s->found->dlfo_eh_frame = frames;
#if DLFO_STRUCT_HAS_EH_DBASE
  s->found->dlfo_eh_dbase = nullptr;
#endif
  s->hit = true;
  return 1;
}

}  // namespace

QUORLEN_HIDDEN int _dl_find_object(void* pc, dl_find_object* result) {
  Search s{reinterpret_cast<uintptr_t>(pc), result, false};
  dl_iterate_phdr(visit, &s);
  if (!s.hit) return -1;
  Dl_info info;
  void* map = nullptr;
  result->dlfo_link_map =
      dladdr1(pc, &info, &map, RTLD_DL_LINKMAP) != 0 ? static_cast<link_map*>(map) : nullptr;
  return 0;
}
#endif

// --- Our own needs ------------------------------------------------------------------------

// stat and fstat became functions of their own in glibc 2.33; before, they were inline
// calls of __xstat and __fxstat with the architecture's structure version.
#if defined(__x86_64__)
#define QUORLEN_STAT_VERSION 1
#elif defined(__aarch64__)
#define QUORLEN_STAT_VERSION 0
#else
#define QUORLEN_STAT_VERSION 3
#endif
struct stat;
extern "C" int __xstat(int, const char*, struct stat*);
extern "C" int __fxstat(int, int, struct stat*);
QUORLEN_HIDDEN int stat(const char* path, struct stat* buffer) {
  return __xstat(QUORLEN_STAT_VERSION, path, buffer);
}
QUORLEN_HIDDEN int fstat(int fd, struct stat* buffer) {
  return __fxstat(QUORLEN_STAT_VERSION, fd, buffer);
}

#if defined(__arm__)
// On 32-bit ARM the baseline is the port's first version, 2.4: eventfd and the C99 scanf
// came in 2.7. eventfd is the kernel's eventfd2, as glibc's is; the older scanf reads our
// formats alike (none uses %a, where the two differ).
#include <stdarg.h>
#include <stdio.h>
QUORLEN_HIDDEN int eventfd(unsigned int initial, int flags) {
  return static_cast<int>(syscall(SYS_eventfd2, initial, flags));
}
extern "C" int quorlen_old_vsscanf(const char*, const char*, va_list) __asm__("vsscanf");
QUORLEN_HIDDEN int __isoc99_sscanf(const char* text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = quorlen_old_vsscanf(text, format, arguments);
  va_end(arguments);
  return n;
}
extern "C" int quorlen_old_vfscanf(FILE*, const char*, va_list) __asm__("vfscanf");
QUORLEN_HIDDEN int __isoc99_fscanf(FILE* file, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = quorlen_old_vfscanf(file, format, arguments);
  va_end(arguments);
  return n;
}
#endif

// --- Programs ------------------------------------------------------------------------------

// A program's start: the C library of 2.34 and later runs the program's initialisers
// itself and its start code passes none; an older one runs only those it is passed. This
// passes them, the way the start code of older C libraries did, to the first version of
// __libc_start_main, which every glibc has (a newer one runs what it is passed, too).
extern "C" void _init(void) __attribute__((weak));
extern "C" void (*__init_array_start[])(int, char**, char**) __attribute__((weak));
extern "C" void (*__init_array_end[])(int, char**, char**) __attribute__((weak));
using Main = int (*)(int, char**, char**);
using Init = void (*)(int, char**, char**);
extern "C" int quorlen_first_start(Main, int, char**, Init, void (*)(void), void (*)(void),
                                   void*);
__asm__(".symver quorlen_first_start, __libc_start_main@" QUORLEN_GLIBC_FIRST);

namespace {

void initialise(int argc, char** argv, char** environment) {
  if (_init != nullptr) _init();
  const size_t count = static_cast<size_t>(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, environment);
}

}  // namespace

QUORLEN_HIDDEN int __libc_start_main(Main main, int argc, char** argv, Init, void (*)(void),
                                     void (*rtldfini)(void), void* stackend) {
  return quorlen_first_start(main, argc, argv, initialise, nullptr, rtldfini, stackend);
}
