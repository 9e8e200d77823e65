// Run by the JVM when it loads the library: reads the two properties that the port
// library's search takes from Java (quorlen.port, java.library.path), so no native call
// has to ask the JVM for them later.
#include <jni.h>

#include <cstdlib>
#include <cstring>

#include "jni/frame/frame.h"

namespace {

// A copy of System.getProperty(key), or null when it is unset or cannot be read.
const char* property(JNIEnv* env, const char* key) noexcept {
  jclass system = env->FindClass("java/lang/System");
  if (system == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  const char* copy = nullptr;
  jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring name = get != nullptr ? env->NewStringUTF(key) : nullptr;
  jstring value = name != nullptr
                      ? static_cast<jstring>(env->CallStaticObjectMethod(system, get, name))
                      : nullptr;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    value = nullptr;
  }
  if (value != nullptr) {
    if (const char* chars = env->GetStringUTFChars(value, nullptr)) {
      copy = strdup(chars);
      env->ReleaseStringUTFChars(value, chars);
    } else {
      env->ExceptionClear();
    }
    env->DeleteLocalRef(value);
  }
  if (name != nullptr) env->DeleteLocalRef(name);
  env->DeleteLocalRef(system);
  return copy;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK && env != nullptr) {
    frame::remember(property(env, "quorlen.port"), property(env, "java.library.path"));
  }
  return JNI_VERSION_1_6;
}
