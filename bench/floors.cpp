// The floors the benchmark measures Quorlen against: natives that do only part of what a
// Quorlen native does, and the controls of the benchmark's port library.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>

#include "BenchNatives.h"
#include "jni/frame/search.h"
#include "jni/platform/platform.h"
#include "contract/procedures.h"

namespace {

// Handles, set once by open(); like porthandle, never a procedure address.
std::atomic<void*> dlhandle{nullptr};
std::atomic<platform::Library> library{nullptr};

constexpr std::uint32_t kInportHash = platform::namehash(port::INPORT::name);

template <class F>
F control(const char* name) noexcept {
  return reinterpret_cast<F>(dlsym(dlhandle.load(std::memory_order_acquire), name));
}

jshort byte(int32_t result) noexcept { return static_cast<jshort>(static_cast<uint8_t>(result)); }

}  // namespace

JNIEXPORT jboolean JNICALL Java_BenchNatives_open(JNIEnv*, jclass) {
  void* handle = dlopen("libport.so", RTLD_NOW);
  platform::Library ours = frame::loadlibrary("port");
  dlhandle.store(handle, std::memory_order_release);
  library.store(ours, std::memory_order_release);
  return handle != nullptr && ours != nullptr && control<void (*)(int32_t)>("bench_check") != nullptr;
}

JNIEXPORT jint JNICALL Java_BenchNatives_empty(JNIEnv*, jclass, jint address) { return address; }

JNIEXPORT jshort JNICALL Java_BenchNatives_dlsymInport(JNIEnv*, jclass, jint address) {
  void* handle = dlhandle.load(std::memory_order_acquire);
  auto inport = reinterpret_cast<port::INPORT::type>(dlsym(handle, port::INPORT::name));
  return byte(inport(static_cast<uint16_t>(address)));
}

JNIEXPORT jshort JNICALL Java_BenchNatives_oursInport(JNIEnv*, jclass, jint address) {
  platform::Library ours = library.load(std::memory_order_acquire);
  auto inport = reinterpret_cast<port::INPORT::type>(
      platform::find(ours, port::INPORT::name, kInportHash));
  return byte(inport(static_cast<uint16_t>(address)));
}

// The copying that soundin and soundout cannot avoid: borrow the elements, hand them back.
JNIEXPORT void JNICALL Java_BenchNatives_copy(JNIEnv* env, jclass, jintArray samples) {
  jint* elements = env->GetIntArrayElements(samples, nullptr);
  if (elements != nullptr) env->ReleaseIntArrayElements(samples, elements, 0);
}

// The same on a new array, which is what soundin copies into: the JVM zeroes a new array.
JNIEXPORT jintArray JNICALL Java_BenchNatives_fresh(JNIEnv* env, jclass, jint count) {
  jintArray samples = env->NewIntArray(count);
  if (samples != nullptr) Java_BenchNatives_copy(env, nullptr, samples);
  return samples;
}

JNIEXPORT jint JNICALL Java_BenchNatives_width(JNIEnv*, jclass, jint width) {
  return control<port::SOUNDSETBYTES::type>(port::SOUNDSETBYTES::name)(width);
}

JNIEXPORT void JNICALL Java_BenchNatives_check(JNIEnv*, jclass, jboolean on) {
  control<void (*)(int32_t)>("bench_check")(on ? 1 : 0);
}

JNIEXPORT jlong JNICALL Java_BenchNatives_played(JNIEnv*, jclass) {
  return control<int64_t (*)(void)>("bench_played")();
}
