/*
 * Takes the place of the loader's dlopen, passes each call on and counts those for libport.so;
 * mappings are reported from outside through loadcount_mapped. The counters are separate atomics,
 * so a read during a load may catch them out of step.
 */
#include "tests/loadcount/loadcount.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<int64_t> attempts{0};
std::atomic<int64_t> loaded{0};
std::atomic<int64_t> mapped{0};

bool isport(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : file, "libport.so") == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  using Dlopen = void* (*)(const char*, int);
  // RTLD_NEXT finds the definition behind this one; calling dlopen by name would recurse.
  static const Dlopen next = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
  void* handle = next(file, mode);
  if (file != nullptr && isport(file)) {
    attempts.fetch_add(1);
    if (handle != nullptr) loaded.fetch_add(1);
  }
  return handle;
}

extern "C" __attribute__((visibility("default"))) void loadcount_read(LoadCounts* out) {
  out->attempts = attempts.load();
  out->loaded = loaded.load();
  out->mapped = mapped.load();
}

extern "C" __attribute__((visibility("default"))) void loadcount_mapped(void) {
  mapped.fetch_add(1);
}
