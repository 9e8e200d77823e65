// One guard per borrowed JNI resource: acquired in the constructor, released in the
// destructor, so every path releases exactly once and a guard that got nothing releases
// nothing. Release calls are allowed while an exception is pending.
#pragma once

#include <jni.h>

namespace frame {

// The elements of an int array, handed back with mode 0 (copied back, then freed).
class IntElements {
 public:
  IntElements(JNIEnv* env, jintArray array) noexcept
      : env_(env), array_(array), elements_(env->GetIntArrayElements(array, nullptr)) {}
  ~IntElements() {
    if (elements_ != nullptr) env_->ReleaseIntArrayElements(array_, elements_, 0);
  }
  IntElements(const IntElements&) = delete;
  IntElements& operator=(const IntElements&) = delete;

  jint* get() const noexcept { return elements_; }

 private:
  JNIEnv* env_;
  jintArray array_;
  jint* elements_;
};

// The modified UTF-8 characters of a string; the caller checks the string is not null.
class UtfChars {
 public:
  UtfChars(JNIEnv* env, jstring string) noexcept
      : env_(env), string_(string), chars_(env->GetStringUTFChars(string, nullptr)) {}
  ~UtfChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
  }
  UtfChars(const UtfChars&) = delete;
  UtfChars& operator=(const UtfChars&) = delete;

  const char* get() const noexcept { return chars_; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_;
};

}  // namespace frame
