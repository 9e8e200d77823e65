// A library preloaded into a test process (LD_PRELOAD) to count how often the port library
// is loaded: every dlopen call of the process passes through it, and the stand-in's
// constructor reports each time the stand-in is mapped. Counts live here, outside the
// stand-in, so they survive its unloading.
#pragma once

#include <cstdint>

struct LoadCounts {
  int64_t attempts;  // dlopen calls for a file named libport.so
  int64_t loaded;    // those that yielded a handle
  int64_t mapped;    // times a stand-in's constructor ran
};

// Found with dlsym(RTLD_DEFAULT, ...): present only when the library is preloaded.
extern "C" void loadcount_read(LoadCounts* out);
extern "C" void loadcount_mapped(void);
