// JNI bridge from StandIn.java to the stand-in's control functions, found in the libport.so
// that the loader's path leads to: the very library that Quorlen binds.
#include <dlfcn.h>

#include <cstdlib>
#include <cstdio>
#include <vector>

#include "Loads.h"
#include "StandIn.h"
#include "tests/loadcount/loadcount.h"
#include "tests/standin/standin.h"

namespace {

template <class F>
F control(const char* name) {
  // F is a template parameter, so each function type has a static handle of its own. Repeated
  // dlopen calls give the same library and only raise its reference count. The handle is never
  // closed, which keeps the returned pointers valid.
  static void* library = dlopen("libport.so", RTLD_NOW);
  void* symbol = library ? dlsym(library, name) : nullptr;
  // A missing library and a missing symbol end the same way: the process aborts, so callers use
  // the result without a check.
  if (symbol == nullptr) {
    std::fprintf(stderr, "stand-in control %s not found\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

// Holds a Java string's modified UTF-8 chars for one native call. The chars are valid only until
// the destructor releases them, so the control function runs while the object is in scope.
struct Name {
  Name(JNIEnv* env, jstring s) : env(env), s(s), chars(env->GetStringUTFChars(s, nullptr)) {}
  ~Name() { env->ReleaseStringUTFChars(s, chars); }
  JNIEnv* env;
  jstring s;
  const char* chars;
};

}  // namespace

JNIEXPORT void JNICALL Java_StandIn_reset(JNIEnv*, jclass) {
  // decltype takes only the type from the header and does not evaluate its operand, so this needs
  // no link-time reference to the function; the address comes from dlsym.
  control<decltype(&standin_reset)>("standin_reset")();
}

JNIEXPORT void JNICALL Java_StandIn_script(JNIEnv* env, jclass, jstring name, jint result) {
  Name n(env, name);
  control<decltype(&standin_script)>("standin_script")(n.chars, result);
}

JNIEXPORT jint JNICALL Java_StandIn_calls(JNIEnv* env, jclass, jstring name) {
  Name n(env, name);
  return control<decltype(&standin_calls)>("standin_calls")(n.chars);
}

JNIEXPORT jlong JNICALL Java_StandIn_arg(JNIEnv* env, jclass, jstring name, jint index) {
  Name n(env, name);
  return control<decltype(&standin_arg)>("standin_arg")(n.chars, index);
}

JNIEXPORT void JNICALL Java_StandIn_joystick(JNIEnv* env, jclass, jintArray values) {
  int32_t v[7];
  // The Java array must hold at least seven ints; further elements are ignored.
  env->GetIntArrayRegion(values, 0, 7, reinterpret_cast<jint*>(v));
  control<decltype(&standin_joystick)>("standin_joystick")(v);
}

JNIEXPORT void JNICALL Java_StandIn_record(JNIEnv* env, jclass, jbyteArray pattern) {
  const jsize n = env->GetArrayLength(pattern);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  env->GetByteArrayRegion(pattern, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  control<decltype(&standin_record)>("standin_record")(bytes.data(), static_cast<uint32_t>(n));
}

JNIEXPORT jbyteArray JNICALL Java_StandIn_played(JNIEnv* env, jclass) {
  auto played = control<decltype(&standin_played)>("standin_played");
  // Called twice: without a buffer for the size, then with a buffer of that size.
  std::vector<uint8_t> bytes(played(nullptr, 0));
  played(bytes.data(), static_cast<uint32_t>(bytes.size()));
  jbyteArray result = env->NewByteArray(static_cast<jsize>(bytes.size()));
  // On null an OutOfMemoryError is already pending; Java throws it once this returns.
  if (result != nullptr) {
    env->SetByteArrayRegion(result, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return result;
}

JNIEXPORT jstring JNICALL Java_StandIn_opened(JNIEnv* env, jclass) {
  return env->NewStringUTF(control<decltype(&standin_opened)>("standin_opened")());
}

JNIEXPORT jlongArray JNICALL Java_Loads_read(JNIEnv* env, jclass) {
  using Read = void (*)(LoadCounts*);
  // Searches the libraries already loaded globally, not libport.so in particular. If the counter
  // is absent Java gets null, where control() would abort.
  auto read = reinterpret_cast<Read>(dlsym(RTLD_DEFAULT, "loadcount_read"));
  if (read == nullptr) return nullptr;
  LoadCounts c{};
  read(&c);
  // The Java side must read the values in this order.
  const jlong values[3] = {c.attempts, c.loaded, c.mapped};
  jlongArray result = env->NewLongArray(3);
  if (result != nullptr) env->SetLongArrayRegion(result, 0, 3, values);
  return result;
}
