// Run by the JVM when it loads the library: reads the properties that the port library's
// search takes from Java (quorlen.port, java.library.path) and the quorlen.* settings handed
// to the port library once it is bound, so no native call has to ask the JVM for them later.
#include <jni.h>

#include <cstdio>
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

// Every other quorlen.NAME property as the block "QUORLEN_NAME=value\0...\0\0" (the name
// in upper case, '.' as '_': quorlen.com1 is QUORLEN_COM1), quorlen.port only where it names a
// remote://HOST:PORT, or null when there is none.
const char* settings(JNIEnv* env) noexcept {
  // Each call is checked before the next: JNI forbids calls with an exception pending.
  auto fine = [env](const void* got) {
    if (!env->ExceptionCheck()) return got != nullptr;
    env->ExceptionClear();
    return false;
  };
  jobject locals[6] = {};
  jobjectArray keys = nullptr;
  jclass system = env->FindClass("java/lang/System");
  if (fine(locals[0] = system)) {
    jmethodID all = env->GetStaticMethodID(system, "getProperties", "()Ljava/util/Properties;");
    jobject properties = fine(all) ? env->CallStaticObjectMethod(system, all) : nullptr;
    jclass type = fine(locals[1] = properties) ? env->FindClass("java/util/Properties") : nullptr;
    jmethodID names = fine(locals[2] = type) ? env->GetMethodID(type, "stringPropertyNames", "()Ljava/util/Set;") : nullptr;
    jobject set = fine(names) ? env->CallObjectMethod(properties, names) : nullptr;
    jclass collection = fine(locals[3] = set) ? env->FindClass("java/util/Collection") : nullptr;
    jmethodID toarray = fine(locals[4] = collection) ? env->GetMethodID(collection, "toArray", "()[Ljava/lang/Object;") : nullptr;
    keys = fine(toarray) ? static_cast<jobjectArray>(env->CallObjectMethod(set, toarray)) : nullptr;
    if (!fine(locals[5] = keys)) keys = nullptr;
  }
  char* block = nullptr;
  size_t used = 0;
  const jsize count = keys != nullptr ? env->GetArrayLength(keys) : 0;
  for (jsize i = 0; i < count; ++i) {
    jstring key = static_cast<jstring>(env->GetObjectArrayElement(keys, i));
    const char* name = fine(key) ? env->GetStringUTFChars(key, nullptr) : nullptr;
    if (fine(name) && std::strncmp(name, "quorlen.", 8) == 0 && std::strlen(name) < 64) {
      const char* value = property(env, name);
      // quorlen.port is the search's own; the remote port library reads its server from it.
      if (value != nullptr && std::strcmp(name, "quorlen.port") == 0 && std::strncmp(value, "remote://", 9) != 0) {
        std::free(const_cast<char*>(value));
        value = nullptr;
      }
      if (value != nullptr) {
        char upper[80] = "QUORLEN_";
        for (size_t k = 8; name[k] != '\0'; ++k) {
          const char c = name[k];
          upper[k] = c == '.' ? '_' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        const size_t length = std::strlen(upper) + 1 + std::strlen(value) + 1;
        if (char* grown = static_cast<char*>(std::realloc(block, used + length + 1))) {
          block = grown;
          std::snprintf(block + used, length, "%s=%s", upper, value);
          used += length;
          block[used] = '\0';
        }
        std::free(const_cast<char*>(value));
      }
    }
    if (name != nullptr) env->ReleaseStringUTFChars(key, name);
    if (key != nullptr) env->DeleteLocalRef(key);
  }
  for (jobject local : locals) {
    if (local != nullptr) env->DeleteLocalRef(local);
  }
  return block;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK && env != nullptr) {
    frame::remember(property(env, "quorlen.port"), property(env, "java.library.path"), settings(env));
  }
  return JNI_VERSION_1_6;
}
